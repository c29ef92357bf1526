/*
 * Turns version strings into numbers, asset keys into file contents, and a page's command calls
 * into a yes or a refusal. A version is taken apart from its end: build part, then pre-release,
 * then the three numbers, and the first bad piece ends the parse. A lookup finds the asset by its
 * key and expands it, giving nothing when the sizes disagree. A command decision runs down through
 * the grant lists to the wildcard match. No state is kept between calls.
 */
#include "shell/context.h"

#ifdef TELVA_ASSETS_BROTLI
#include <brotli/decode.h>
#endif

#include <algorithm>
#include <charconv>
#include <memory>

namespace shell {

namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

Result<uint64_t> parse_number(std::string_view s) {
  if (!is_digits(s)) return Error{"version: expected MAJOR.MINOR.PATCH"};
  if (s.size() > 1 && s[0] == '0') return Error{"version: number with a leading zero"};
  uint64_t value = 0;
  // from_chars reports overflow instead of wrapping: 18446744073709551615 is the largest number
  // taken, and one more is refused.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc{} || end != s.data() + s.size()) return Error{"version: number too large"};
  return value;
}

// Dot-separated, non-empty identifiers of [0-9A-Za-z-]. Numeric identifiers
// order numerically among pre-releases, so there they may not have leading zeros.
Result<> check_identifiers(std::string_view part, std::string_view what, bool numeric_strict) {
  while (true) {
    std::size_t dot = part.find('.');
    std::string_view id = part.substr(0, dot);
    // Catches leading, doubled and trailing dots alike: "rc." leaves an empty rest, which comes
    // round once more as an empty identifier.
    if (id.empty()) return Error{"version: empty " + std::string(what) + " identifier"};
    if (!std::all_of(id.begin(), id.end(), is_identifier_char)) {
      return Error{"version: invalid character in " + std::string(what)};
    }
    if (numeric_strict && is_digits(id) && id.size() > 1 && id[0] == '0') {
      return Error{"version: " + std::string(what) + " number with a leading zero"};
    }
    if (dot == std::string_view::npos) return ok();
    part.remove_prefix(dot + 1);
  }
}

// A wildcard pattern where '*' stands for any run of characters.
bool glob_match(std::string_view pattern, std::string_view text) {
  // Greedy, without recursion: star is the latest '*' and resume the text position it has
  // swallowed up to. On a mismatch that '*' takes one more character and matching restarts behind
  // it. "a*bc" on "abbc" fails at the second 'b', sets resume to 2, and then matches "bc" to the
  // end.
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// An empty list places no restriction.
bool list_matches(const std::vector<std::string>& patterns, std::string_view value) {
  return patterns.empty() ||
         std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& p) { return glob_match(p, value); });
}

// The command name is compared exactly, only the three lists hold patterns, and all of them must
// match. A grant whose lists are all empty covers its command everywhere, in the denied table too.
bool grant_matches(const CommandGrant& grant, const CommandCall& call) {
  return grant.command == call.name && list_matches(grant.windows, call.window_label) &&
         list_matches(grant.webviews, call.webview_label) &&
         list_matches(grant.origins, call.origin);
}

bool any_grant_matches(const std::vector<CommandGrant>& grants, const CommandCall& call) {
  return std::any_of(grants.begin(), grants.end(),
                     [&](const CommandGrant& g) { return grant_matches(g, call); });
}

#ifdef TELVA_ASSETS_BROTLI
struct DecoderDeleter {
  void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};

std::optional<std::string> expand_brotli(const Asset& asset) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;
  // The buffer has its final size from the start, so one call must finish the job: a stream that
  // needs more room does not report success and is refused below.
  std::string out(asset.expanded_size, '\0');
  std::size_t available_in = asset.compressed.size();
  const uint8_t* next_in = asset.compressed.data();
  std::size_t available_out = out.size();
  uint8_t* next_out = reinterpret_cast<uint8_t*>(out.data());
  BrotliDecoderResult result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                             &available_out, &next_out, nullptr);
  // Only a complete stream that fills the buffer exactly, with nothing after
  // it, is the stored file; anything else is a damaged table entry.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0 || available_out != 0) {
    return std::nullopt;
  }
  return out;
}
#endif

}  // namespace

Result<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  // The build part comes last and may itself contain '-', so split it off first.
  if (std::size_t plus = text.find('+'); plus != std::string_view::npos) {
    std::string_view build = text.substr(plus + 1);
    if (Result<> r = check_identifiers(build, "build", false); !r) return r.error();
    v.build = build;
    text = text.substr(0, plus);
  }
  // Only the first '-' separates: "1.2.3-rc-1" has the pre-release "rc-1".
  if (std::size_t dash = text.find('-'); dash != std::string_view::npos) {
    std::string_view pre = text.substr(dash + 1);
    if (Result<> r = check_identifiers(pre, "pre-release", true); !r) return r.error();
    v.pre_release = pre;
    text = text.substr(0, dash);
  }
  uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    std::size_t dot = text.find('.');
    if ((i < 2) == (dot == std::string_view::npos))
      return Error{"version: expected MAJOR.MINOR.PATCH"};
    Result<uint64_t> n = parse_number(text.substr(0, dot));
    if (!n) return n.error();
    *fields[i] = *n;
    text = i < 2 ? text.substr(dot + 1) : std::string_view{};
  }
  return v;
}

std::optional<std::string> AssetTable::get(std::string_view key) const {
  // The first entry wins if a key occurs twice. The key is not normalised, so "index.html" does
  // not find "/index.html".
  auto it =
      std::find_if(assets_.begin(), assets_.end(), [&](const Asset& a) { return a.key == key; });
  if (it == assets_.end()) return std::nullopt;

  switch (it->encoding) {
    case AssetEncoding::identity:
      // A size that disagrees with the bytes is a damaged entry, as for brotli.
      if (it->compressed.size() != it->expanded_size) return std::nullopt;
      return std::string(it->compressed.begin(), it->compressed.end());
    case AssetEncoding::brotli:
#ifdef TELVA_ASSETS_BROTLI
      return expand_brotli(*it);
#else
      return std::nullopt;  // this build has no decoder and embeds plain
#endif
  }
  return std::nullopt;
}

Result<> decide_command(const PermissionTable& table, const CommandCall& call, bool has_command) {
  if (call.name.starts_with(kPluginPrefix)) {
    // A denial outweighs any allowance, and a command that no grant names is refused. has_command
    // plays no part for names with the plugin prefix.
    if (any_grant_matches(table.denied, call) || !any_grant_matches(table.allowed, call)) {
      return Error{"Command " + call.name + " not allowed by ACL"};
    }
    return ok();
  }
  // The program's own commands carry no permission list of their own.
  if (!has_command) return Error{"Command " + call.name + " not found"};
  return ok();
}

std::string command_refusal(const PermissionTable& table, const std::optional<CommandCall>& call) {
  if (!call) return "invalid command message";
  // With has_command false, only a granted plugin command can come back as allowed; it then gets
  // the same wording as an unknown one.
  auto decision = decide_command(table, *call, /*has_command=*/false);
  return decision ? "Command " + call->name + " not found" : decision.error().message;
}

}  // namespace shell
