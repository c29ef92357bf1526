// The system's ICU (Windows 10 1903 and later carry icu.dll, 1703 and later
// icuuc.dll), loaded on first use from the system folder only. Without it,
// hosts that need IDNA processing do not parse.

#include <windows.h>

#include <optional>

#include "url/url_idna.h"

namespace url::detail::icu {

namespace {

template <class Fn>
bool find(HMODULE dll, const char* name, Fn& fn) {
  fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
  return fn != nullptr;
}

std::optional<Api> load() {
  for (const wchar_t* name : {L"icu.dll", L"icuuc.dll"}) {
    HMODULE dll = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!dll) continue;
    Api api{};
    if (find(dll, "uidna_openUTS46", api.open_uts46) &&
        find(dll, "uidna_nameToASCII_UTF8", api.name_to_ascii_utf8) &&
        find(dll, "uidna_close", api.close))
      return api;  // kept loaded for the life of the process
    FreeLibrary(dll);
  }
  return std::nullopt;
}

}  // namespace

const Api* api() {
  static const std::optional<Api> loaded = load();
  return loaded ? &*loaded : nullptr;
}

}  // namespace url::detail::icu
