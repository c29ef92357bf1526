#include "shell/context.h"

#ifdef TELVA_ASSETS_BROTLI
#include <brotli/decode.h>
#endif

#include <algorithm>
#include <charconv>
#include <memory>

#include "shell/glob.h"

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

// What GApplication and D-Bus accept as an application's name, which the
// single-instance objects and data folders of both backends are named
// after: two or more dot-separated elements of [A-Za-z0-9_-], none empty or
// starting with a digit, 255 bytes at most.
bool is_application_identifier(std::string_view id) {
  if (id.empty() || id.size() > 255) return false;
  std::size_t elements = 0;
  while (true) {
    const std::size_t dot = id.find('.');
    const std::string_view element = id.substr(0, dot);
    if (element.empty() || (element[0] >= '0' && element[0] <= '9')) return false;
    if (!std::all_of(element.begin(), element.end(),
                     [](char c) { return is_identifier_char(c) || c == '_'; }))
      return false;
    ++elements;
    if (dot == std::string_view::npos) return elements >= 2;
    id.remove_prefix(dot + 1);
  }
}

// An HTTP field name: a token (RFC 9110, 5.1 and 5.6.2).
bool is_header_name(std::string_view name) {
  constexpr std::string_view specials = "!#$%&'*+-.^_`|~";
  return !name.empty() && std::all_of(name.begin(), name.end(), [&](char c) {
    return is_identifier_char(c) || specials.find(c) != std::string_view::npos;
  });
}

// An HTTP field value (RFC 9110, 5.5): no control character but the tab.
// A line break would end the header and start another one of its own.
bool is_header_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && u != '\t') || u == 0x7f;
  });
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

std::string semver_text(const SemVer& v) {
  std::string text =
      std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
  if (!v.pre_release.empty()) text += "-" + v.pre_release;
  if (!v.build.empty()) text += "+" + v.build;
  return text;
}

Result<> check_identity(const AppContext& c) {
  if (c.product_name.empty()) return Error{"product name: empty"};
  if (!is_application_identifier(c.identifier))
    return Error{"application identifier \"" + c.identifier +
                 "\": not a name such as com.example.app (two or more dot-separated parts of "
                 "letters, digits, '-' and '_', none starting with a digit)"};
  Result<SemVer> version = parse_semver(c.version);
  if (!version) return Error{version.error().message + " (\"" + c.version + "\")"};
  if (!(*version == c.package_version))
    return Error{"package version " + semver_text(c.package_version) +
                 " disagrees with the version \"" + c.version + "\""};
  return ok();
}

Result<> check_security(const SecuritySettings& s) {
  if (s.csp) {
    if (s.csp->empty()) return Error{"content security policy: empty (unset means none)"};
    if (!is_header_value(*s.csp)) return Error{"content security policy: a control character"};
  }
  // Nothing would choose it over the policy above: there is no development
  // build or mode to choose it in. The settings after it name parts the
  // shell does not have; a context that asks for them expects pages to be
  // guarded, or served, otherwise than they would be.
  if (s.dev_csp)
    return Error{"development content security policy: the shell has no development mode"};
  if (s.file_protocol_enabled)
    return Error{"file protocol: the shell lets no page load files from the disk"};
  if (!s.file_protocol_scope.empty())
    return Error{"file protocol scope: the shell lets no page load files from the disk"};
  if (s.isolate_command_bridge)
    return Error{"command bridge isolation: the shell has no isolated bridge frame"};
  if (s.global_shell_object)
    return Error{"global shell object: the shell exposes no object to pages"};
  // The shell describes the body from the stored file; a second description
  // would contradict it, and the engine would follow either.
  constexpr std::string_view shells_own[] = {"content-type", "content-length", "content-encoding",
                                             "transfer-encoding"};
  std::vector<std::string> seen;
  for (const auto& [name, value] : s.local_content_headers) {
    const std::string what = "local content header \"" + name + "\": ";
    if (!is_header_name(name)) return Error{what + "not a header name"};
    if (!is_header_value(value)) return Error{what + "a control character in its value"};
    const std::string key = lower_ascii(name);
    if (std::find(std::begin(shells_own), std::end(shells_own), key) != std::end(shells_own))
      return Error{what + "the shell's own, from the file it serves"};
    if (key == "content-security-policy" && s.csp)
      return Error{what + "the content security policy is set as well"};
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) return Error{what + "given twice"};
    seen.push_back(key);
  }
  return ok();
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

Result<> check_context(const AppContext& context, std::span<const std::string_view> plugins) {
  if (auto r = check_identity(context); !r) return r;
  if (auto r = check_security(context.security); !r) return r;
  // A registered plugin reads its own entry; one for nobody would be lost.
  for (const auto& [name, settings] : context.plugin_settings)
    if (std::find(plugins.begin(), plugins.end(), name) == plugins.end())
      return Error{"plugin settings for \"" + name + "\": no such plugin is registered"};
  return ok();
}

Result<> no_plugin_settings(const AppContext& context, std::string_view plugin) {
  auto it = context.plugin_settings.find(std::string(plugin));
  if (it == context.plugin_settings.end() || it->second.empty()) return ok();
  return Error{"plugin settings: this plugin takes none"};
}

std::vector<std::string> document_start_scripts(const SecuritySettings& security,
                                                const std::vector<std::string>& window_scripts) {
  std::vector<std::string> scripts = window_scripts;
  // Last: the window's own scripts may still set up what they need, and the
  // page's run only after every one of these.
  if (security.freeze_prototype) scripts.emplace_back(freeze_prototype_script);
  return scripts;
}

}  // namespace shell
