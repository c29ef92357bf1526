// Runs the web-platform-tests URL data (urltestdata.json, toascii.json,
// percent-encoding.json) against url::Url. Exit code 77 (skipped) when
// the data folder is absent; under CI (CI set, and not 0 or false) that
// fails instead.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "url/url.h"

namespace {

using nlohmann::json;
constexpr int kSkipReturnCode = 77;

// Cases that cannot pass with Debian 12's ICU 72 (UTS #46 revision 15.0).
// Each is run anyway; it counts as skipped, whatever its outcome.
struct KnownCase {
  std::string_view file;
  std::string_view input;
  std::string_view reason;
};
constexpr std::string_view kNewerIdna =
    "IDNA mapping changed after Unicode 15.0; ICU 72 still rejects it";
constexpr KnownCase kKnownCases[] = {
    // U+180E MONGOLIAN VOWEL SEPARATOR and U+206B: now ignored, disallowed in 15.0.
    {"toascii.json", "look\u180eout.net", kNewerIdna},
    {"toascii.json", "look\u206bout.net", kNewerIdna},
    // U+04C0, U+2F868, U+2183: now mapped (to U+04CF, U+36FC, U+2184), disallowed in 15.0.
    {"toascii.json", "\u04c0.com", kNewerIdna},
    {"toascii.json", "\U0002f868.com", kNewerIdna},
    {"toascii.json", "\u2183.com", kNewerIdna},
    // U+1E9E LATIN CAPITAL LETTER SHARP S: now maps to U+00DF; 15.0 maps it to "ss".
    {"toascii.json", "\u1e9e.com",
     "IDNA mapping of U+1E9E changed after Unicode 15.0; ICU 72 gives \"ss.com\""},
    {"toascii.json", "\u1e9e.foo.com",
     "IDNA mapping of U+1E9E changed after Unicode 15.0; ICU 72 gives \"ss.foo.com\""},
};

const KnownCase* known_case(std::string_view file, std::string_view input) {
  for (const KnownCase& k : kKnownCases) {
    if (k.file == file && k.input == input) return &k;
  }
  return nullptr;
}

// Holds a copy of a string in a heap block of exactly its size, so that
// AddressSanitizer reports any read past the end of the parser's input.
class ExactBuffer {
 public:
  explicit ExactBuffer(std::string_view s)
      : size_(s.size()), data_(new char[s.size() == 0 ? 1 : s.size()]) {
    if (!s.empty()) std::memcpy(data_.get(), s.data(), s.size());
    // An empty input still gets a block; a view of size 0 never reads it.
  }
  std::string_view view() const { return {data_.get(), size_}; }

 private:
  size_t size_;
  std::unique_ptr<char[]> data_;
};

std::string escape(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

struct Tally {
  int passed = 0, failed = 0, skipped = 0;
};

// Records one case: a known case counts as skipped, any other as passed or failed.
void record(Tally& tally, std::string_view file, std::string_view input,
            const std::vector<std::string>& problems) {
  if (const KnownCase* k = known_case(file, input)) {
    ++tally.skipped;
    std::printf("  skipped (%s): \"%s\"%s\n", std::string(k->reason).c_str(), escape(input).c_str(),
                problems.empty() ? " [now passes]" : "");
    return;
  }
  if (problems.empty()) {
    ++tally.passed;
    return;
  }
  ++tally.failed;
  std::printf("  FAIL \"%s\"\n", escape(input).c_str());
  for (const std::string& p : problems) std::printf("    %s\n", escape(p).c_str());
}

std::optional<json> load(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  json j = json::parse(ss.str(), nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded() || !j.is_array()) return std::nullopt;
  return j;
}

// The URL API's host getter: host and, when present, ":" and the port.
std::string api_host(const url::Url& u) {
  std::string h(u.hostname());
  if (!u.port().empty()) h += ":" + std::string(u.port());
  return h;
}

void compare(std::vector<std::string>& problems, const char* name, std::string_view got,
             const json& expected) {
  if (!expected.is_string()) return;
  const std::string want = expected.get<std::string>();
  if (got != want)
    problems.push_back(std::string(name) + ": got \"" + std::string(got) + "\", want \"" + want +
                       "\"");
}

std::vector<std::string> run_url_case(const json& t) {
  std::vector<std::string> problems;
  const ExactBuffer input(t.at("input").get<std::string>());
  std::optional<ExactBuffer> base_text;
  std::optional<url::Url> base;
  if (t.contains("base") && t["base"].is_string()) {
    base_text.emplace(t["base"].get<std::string>());
    auto b = url::Url::parse(base_text->view());
    if (!b) return {"base did not parse: " + b.error().message};
    base = *b;
  }
  auto r = url::Url::parse(input.view(), base ? &*base : nullptr);

  if (t.value("failure", false)) {
    if (r)
      problems.push_back("parsed as \"" + r->href() + "\", want failure");
    else if (r.error().message.empty())
      problems.push_back("failure without a reason");
    // relativeTo: the input fails alone but parses against the address of a
    // web page (http or https, hierarchical path); "any-base" inputs also
    // parse against an opaque-path base.
    const std::string relative_to = t.value("relativeTo", "");
    if (relative_to == "non-opaque-path-base" || relative_to == "any-base") {
      auto http = url::Url::parse(input.view(), "http://example.org/dir/");
      auto https = url::Url::parse(input.view(), "https://example.org/dir/");
      if (!http && !https)
        problems.push_back("fails against a web page base: " + http.error().message);
    }
    if (relative_to == "any-base") {
      auto opaque = url::Url::parse(input.view(), "sc:opaque");
      if (!opaque) problems.push_back("fails against base sc:opaque: " + opaque.error().message);
    }
    return problems;
  }
  if (!r) return {"failed to parse: " + r.error().message};
  const url::Url& u = *r;
  compare(problems, "href", u.href(), t["href"]);
  compare(problems, "protocol", u.protocol(), t["protocol"]);
  compare(problems, "username", u.username(), t["username"]);
  compare(problems, "password", u.password(), t["password"]);
  compare(problems, "host", api_host(u), t["host"]);
  compare(problems, "hostname", u.hostname(), t["hostname"]);
  compare(problems, "port", u.port(), t["port"]);
  compare(problems, "pathname", u.pathname(), t["pathname"]);
  compare(problems, "search", u.search(), t["search"]);
  compare(problems, "hash", u.hash(), t["hash"]);
  if (t.contains("origin")) compare(problems, "origin", u.origin(), t["origin"]);
  return problems;
}

// As the URL Standard's tests run them: the input as the host of an https URL.
std::vector<std::string> run_toascii_case(const json& t) {
  std::vector<std::string> problems;
  const std::string input = t.at("input").get<std::string>();
  const ExactBuffer url_text("https://" + input + "/x");
  auto r = url::Url::parse(url_text.view());
  if (t["output"].is_null()) {
    if (r)
      problems.push_back("parsed with host \"" + std::string(r->hostname()) + "\", want failure");
    return problems;
  }
  if (!r) return {"failed to parse: " + r.error().message};
  const std::string want = t["output"].get<std::string>();
  compare(problems, "host", api_host(*r), want);
  compare(problems, "hostname", r->hostname(), want);
  compare(problems, "pathname", r->pathname(), "/x");
  compare(problems, "href", r->href(), "https://" + want + "/x");
  return problems;
}

// The query and fragment of a UTF-8 document's link; the outputs for legacy
// document encodings do not apply, as this parser always encodes UTF-8.
std::vector<std::string> run_percent_encoding_case(const json& t) {
  const std::string input = t.at("input").get<std::string>();
  const std::string want = t.at("output").value("utf-8", "");
  const ExactBuffer url_text("https://doesnotmatter.invalid/?" + input + "#" + input);
  auto r = url::Url::parse(url_text.view());
  if (!r) return {"failed to parse: " + r.error().message};
  std::vector<std::string> problems;
  compare(problems, "search", r->search(), "?" + want);
  compare(problems, "hash", r->hash(), "#" + want);
  return problems;
}

using Runner = std::vector<std::string> (*)(const json&);

bool run_file(const std::filesystem::path& dir, const char* file, Runner runner) {
  const auto data = load(dir / file);
  if (!data) {
    std::printf("%s: cannot read or parse\n", file);
    return false;
  }
  Tally tally;
  for (const json& t : *data) {
    if (!t.is_object()) continue;  // comments
    record(tally, file, t.at("input").get<std::string>(), runner(t));
  }
  std::printf("%s: %d passed, %d failed, %d skipped\n", file, tally.passed, tally.failed,
              tally.skipped);
  return tally.failed == 0 && tally.passed > 0;
}

}  // namespace

int main() {
  const char* env = std::getenv("TELVA_WPT_URL_DIR");
  const std::filesystem::path dir =
      env != nullptr && *env != '\0' ? env : TELVA_WPT_URL_DEFAULT_DIR;
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) {
    const char* ci = std::getenv("CI");
    if (ci != nullptr && *ci != '\0' && std::strcmp(ci, "0") != 0 &&
        std::strcmp(ci, "false") != 0) {
      std::printf(
          "FAIL: WPT URL data folder %s not found (set TELVA_WPT_URL_DIR; CI=%s: nothing may "
          "skip)\n",
          dir.c_str(), ci);
      return 1;
    }
    std::printf("skipped: WPT URL data folder %s not found (set TELVA_WPT_URL_DIR)\n", dir.c_str());
    return kSkipReturnCode;
  }
  bool ok = run_file(dir, "urltestdata.json", run_url_case);
  ok = run_file(dir, "toascii.json", run_toascii_case) && ok;
  ok = run_file(dir, "percent-encoding.json", run_percent_encoding_case) && ok;
  return ok ? 0 : 1;
}
