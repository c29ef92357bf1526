// The ICU functions the host parser calls, from the ICU this build links.

#include <unicode/uidna.h>

#include "url/url_idna.h"

namespace url::detail::icu {

namespace {

// The casts and plain integers below rely on these values matching ICU's headers, so a mismatch
// stops the build.
static_assert(sizeof(IdnaInfo) == sizeof(UIDNAInfo));
static_assert(sizeof(ErrorCode) == sizeof(UErrorCode));
static_assert(buffer_overflow_error == U_BUFFER_OVERFLOW_ERROR);
static_assert(use_std3_rules == UIDNA_USE_STD3_RULES && check_bidi == UIDNA_CHECK_BIDI &&
              check_contextj == UIDNA_CHECK_CONTEXTJ &&
              nontransitional_to_ascii == UIDNA_NONTRANSITIONAL_TO_ASCII &&
              nontransitional_to_unicode == UIDNA_NONTRANSITIONAL_TO_UNICODE);
static_assert(error_empty_label == UIDNA_ERROR_EMPTY_LABEL &&
              error_label_too_long == UIDNA_ERROR_LABEL_TOO_LONG &&
              error_domain_name_too_long == UIDNA_ERROR_DOMAIN_NAME_TOO_LONG &&
              error_leading_hyphen == UIDNA_ERROR_LEADING_HYPHEN &&
              error_trailing_hyphen == UIDNA_ERROR_TRAILING_HYPHEN &&
              error_hyphen_3_4 == UIDNA_ERROR_HYPHEN_3_4);

// The error code goes through a local because ICU wants a pointer to its own enum type, while
// callers hold an int.
Uidna* open_uts46(uint32_t options, ErrorCode* error) {
  UErrorCode e = static_cast<UErrorCode>(*error);
  UIDNA* idna = uidna_openUTS46(options, &e);
  *error = e;
  return reinterpret_cast<Uidna*>(idna);
}

int32_t name_to_ascii_utf8(const Uidna* idna, const char* name, int32_t length, char* dest,
                           int32_t capacity, IdnaInfo* info, ErrorCode* error) {
  UErrorCode e = static_cast<UErrorCode>(*error);
  // ICU rejects an info struct whose size field is not set, which the initializer takes care of.
  // The caller's struct only receives the two result fields.
  UIDNAInfo ui = UIDNA_INFO_INITIALIZER;
  const int32_t n = uidna_nameToASCII_UTF8(reinterpret_cast<const UIDNA*>(idna), name, length, dest,
                                           capacity, &ui, &e);
  info->is_transitional_different = ui.isTransitionalDifferent;
  info->errors = ui.errors;
  *error = e;
  // After a buffer overflow this is the full length needed, which domain_to_ascii uses for its
  // retry.
  return n;
}

void close(Uidna* idna) {
  uidna_close(reinterpret_cast<UIDNA*>(idna));
}

// The initialisers follow the member order of Api.
constexpr Api linked{open_uts46, name_to_ascii_utf8, close};

}  // namespace

// Never null in this build, so the caller's null check always passes.
const Api* api() {
  return &linked;
}

}  // namespace url::detail::icu
