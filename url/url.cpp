#include "url/url.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>

#include "url/url_host.h"
#include "url/url_percent.h"

namespace url {

using namespace detail;

namespace {

// Special schemes and their default ports (-1: none).
int special_default_port(std::string_view scheme, bool* special) {
  struct Entry {
    std::string_view scheme;
    int port;
  };
  static constexpr Entry kSpecial[] = {{"http", 80}, {"https", 443}, {"ws", 80},
                                       {"wss", 443}, {"ftp", 21},    {"file", -1}};
  for (const Entry& e : kSpecial) {
    if (e.scheme == scheme) {
      *special = true;
      return e.port;
    }
  }
  *special = false;
  return -1;
}

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}

bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != b[i]) return false;
  }
  return true;
}

bool is_single_dot(std::string_view s) {
  return s == "." || iequals_ascii(s, "%2e");
}

bool is_double_dot(std::string_view s) {
  return s == ".." || iequals_ascii(s, ".%2e") || iequals_ascii(s, "%2e.") ||
         iequals_ascii(s, "%2e%2e");
}

bool is_c0_or_space(char c) {
  return static_cast<unsigned char>(c) <= 0x20;
}
bool is_tab_or_newline(char c) {
  return c == '\t' || c == '\n' || c == '\r';
}

// Helpers for a list path kept as "/seg/seg": every segment is preceded by
// '/', so "" is the empty list and "/" the list of one empty segment.
size_t list_path_size(std::string_view path) {
  size_t n = 0;
  for (char c : path) n += c == '/';
  return n;
}

std::string_view list_path_first(std::string_view path) {
  if (path.empty()) return {};
  const size_t end = path.find('/', 1);
  return path.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
}

}  // namespace

// Builds the serialisation while parsing. The parser meets the components in
// the order in which they are serialised, so each is appended to `out` and
// only offsets are kept; a path is edited at the tail of `out`.
class UrlParser {
 public:
  static Result<Url> parse(std::string_view raw, const Url* base);

 private:
  // Offsets are size_t while parsing and checked to fit the URL's 32 bits at the end.
  std::string out;
  size_t scheme_end = 0;
  size_t username_begin = 0, username_end = 0, password_end = 0;
  size_t host_begin = 0, host_end = 0, port_end = 0;
  size_t path_begin = 0;                      // the end of what precedes the path
  size_t query_begin = std::string::npos;     // index of '?'
  size_t fragment_begin = std::string::npos;  // index of '#'
  bool has_host = false;
  bool opaque_path = false;
  bool special = false;
  bool is_file = false;
  int default_port = -1;

  void set_scheme(std::string_view s) {
    out.assign(s);
    for (char& ch : out) ch = ascii_lower(ch);
    scheme_end = s.size();
    out.push_back(':');
    const std::string_view scheme = std::string_view(out).substr(0, scheme_end);
    default_port = special_default_port(scheme, &special);
    is_file = scheme == "file";
    no_authority();
  }
  void no_authority() {
    has_host = false;
    username_begin = username_end = password_end = host_begin = host_end = port_end = path_begin =
        out.size();
  }
  // "//" and an empty host; the user information and host follow.
  void begin_authority() {
    out.resize(scheme_end + 1);
    out.append("//");
    has_host = true;
    username_begin = username_end = password_end = host_begin = host_end = port_end = path_begin =
        out.size();
  }
  void end_host() { host_end = port_end = path_begin = out.size(); }

  // Copies what the base has between its scheme and its path. Both URLs have
  // the same scheme, so the base's offsets hold here too.
  void copy_authority(const Url& base) {
    out.resize(scheme_end + 1);
    out.append(std::string_view(base.href_)
                   .substr(base.scheme_end_ + 1, base.port_end_ - base.scheme_end_ - 1));
    has_host = base.has_host_;
    username_begin = base.username_begin_;
    username_end = base.username_end_;
    password_end = base.password_end_;
    host_begin = base.host_begin_;
    host_end = base.host_end_;
    port_end = path_begin = base.port_end_;
  }
  void copy_host(const Url& base) {
    out.resize(host_begin);
    out.append(base.hostname());
    has_host = base.has_host_;
    end_host();
  }
  void copy_query(const Url& base) {
    if (base.query_end_ == base.path_end_) return;
    query_begin = out.size();
    out.append(
        std::string_view(base.href_).substr(base.path_end_, base.query_end_ - base.path_end_));
  }
  void begin_query() {
    query_begin = out.size();
    out.push_back('?');
  }
  void begin_fragment() {
    fragment_begin = out.size();
    out.push_back('#');
  }

  std::string_view path() const { return std::string_view(out).substr(path_begin); }
  void shorten_path() {
    // A file URL keeps its drive letter: "file:///C:/.." stays on C:.
    if (is_file && list_path_size(path()) == 1 &&
        is_normalized_windows_drive_letter(list_path_first(path())))
      return;
    const size_t slash = path().rfind('/');
    if (slash != std::string_view::npos) out.resize(path_begin + slash);
  }
  void append_segment(std::string_view segment) {
    out.push_back('/');
    out.append(segment);
  }

  Result<Url> finish();
};

Result<Url> UrlParser::finish() {
  size_t path_end = query_begin != std::string::npos      ? query_begin
                    : fragment_begin != std::string::npos ? fragment_begin
                                                          : out.size();
  // Without "/." a path starting with an empty segment would read back as a host.
  if (!has_host && !opaque_path && path_end - path_begin >= 2 && out[path_begin] == '/' &&
      out[path_begin + 1] == '/') {
    out.insert(path_begin, "/.");
    path_begin += 2;
    path_end += 2;
    if (query_begin != std::string::npos) query_begin += 2;
    if (fragment_begin != std::string::npos) fragment_begin += 2;
  }
  if (out.size() > std::numeric_limits<uint32_t>::max()) return Error{"URL too long"};
  const auto u32 = [](size_t v) { return static_cast<uint32_t>(v); };
  Url u;
  u.scheme_end_ = u32(scheme_end);
  u.username_begin_ = u32(username_begin);
  u.username_end_ = u32(username_end);
  u.password_end_ = u32(password_end);
  u.host_begin_ = u32(host_begin);
  u.host_end_ = u32(host_end);
  u.port_end_ = u32(port_end);
  u.path_begin_ = u32(path_begin);
  u.path_end_ = u32(path_end);
  u.query_end_ = u32(fragment_begin != std::string::npos ? fragment_begin : out.size());
  u.has_host_ = has_host;
  u.opaque_path_ = opaque_path;
  u.href_ = std::move(out);
  return u;
}

Result<Url> UrlParser::parse(std::string_view raw, const Url* base) {
  // Leading and trailing C0 controls and spaces go; tabs and newlines go everywhere.
  while (!raw.empty() && is_c0_or_space(raw.front())) raw.remove_prefix(1);
  while (!raw.empty() && is_c0_or_space(raw.back())) raw.remove_suffix(1);
  std::string cleaned;
  std::string_view in = raw;
  for (char c : raw) {
    if (is_tab_or_newline(c)) {
      cleaned.reserve(raw.size());
      for (char d : raw) {
        if (!is_tab_or_newline(d)) cleaned.push_back(d);
      }
      in = cleaned;
      break;
    }
  }

  enum class State {
    scheme_start,
    scheme,
    no_scheme,
    special_relative_or_authority,
    path_or_authority,
    relative,
    relative_slash,
    special_authority_slashes,
    special_authority_ignore_slashes,
    authority,
    host,
    port,
    file,
    file_slash,
    file_host,
    path_start,
    path,
    opaque_path,
    query,
    fragment,
  };

  UrlParser url;
  url.out.reserve(in.size() + (base != nullptr ? base->href_.size() : 0) + 8);
  State state = State::scheme_start;
  // Only the file host state uses it, and passes a drive letter in it to the path state.
  std::string buffer;
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false,
       port_digits = false;
  int port_value = 0;
  // The password waits here until the user information is complete, since
  // it is serialised only when it is not empty.
  std::string password;
  // The authority and host buffers hold input unchanged, so they are views of
  // it from this index; the path's current segment is the tail of url.out.
  ptrdiff_t auth_start = -1;
  size_t segment_start = 0;
  bool segment_open = false;
  const ptrdiff_t n = static_cast<ptrdiff_t>(in.size());
  constexpr int kEof = -1;
  ptrdiff_t p = 0;
  auto at = [&](ptrdiff_t i) -> int {
    return i >= 0 && i < n ? static_cast<unsigned char>(in[static_cast<size_t>(i)]) : kEof;
  };
  auto remaining_starts_with = [&](char ch) { return at(p + 1) == static_cast<unsigned char>(ch); };
  auto rest = [&]() { return p < n ? in.substr(static_cast<size_t>(p)) : std::string_view(); };
  auto buffer_view = [&](ptrdiff_t from) {
    return in.substr(static_cast<size_t>(from), static_cast<size_t>(p - from));
  };
  // Appends the run of input from p that needs no encoding and holds no
  // delimiter in one go, and leaves p on its last byte.
  auto copy_run = [&](const EncodeSet& set, auto is_delimiter) {
    ptrdiff_t q = p;
    while (q < n && !set.contains(static_cast<unsigned char>(in[static_cast<size_t>(q)])) &&
           !is_delimiter(in[static_cast<size_t>(q)])) {
      ++q;
    }
    url.out.append(in.substr(static_cast<size_t>(p), static_cast<size_t>(q - p)));
    p = q - 1;
  };
  auto base_is_file = [&]() { return base != nullptr && base->scheme() == "file"; };
  // After the base's path has been copied: '?' starts a new query, '#' keeps
  // the base's query and starts a fragment, the end keeps the base's query.
  // Returns false when the input goes on with a path.
  auto after_base_path = [&](int c) {
    if (c == '?') {
      url.begin_query();
      state = State::query;
    } else if (c == '#') {
      url.copy_query(*base);
      url.begin_fragment();
      state = State::fragment;
    } else if (c == kEof) {
      url.copy_query(*base);
    } else {
      return false;
    }
    return true;
  };

  while (true) {
    const int c = at(p);
    switch (state) {
      case State::scheme_start:
        // The scheme is in[0, p) when the scheme state ends; no buffer needed.
        if (c != kEof && is_ascii_alpha(static_cast<char>(c))) {
          state = State::scheme;
        } else {
          state = State::no_scheme;
          --p;
        }
        break;

      case State::scheme:
        if (c != kEof &&
            (is_ascii_alpha(static_cast<char>(c)) || is_ascii_digit(static_cast<char>(c)) ||
             c == '+' || c == '-' || c == '.')) {
          // Part of the scheme.
        } else if (c == ':') {
          url.set_scheme(in.substr(0, static_cast<size_t>(p)));
          if (url.is_file) {
            state = State::file;
          } else if (url.special && base != nullptr &&
                     base->scheme() == std::string_view(url.out).substr(0, url.scheme_end)) {
            state = State::special_relative_or_authority;
          } else if (url.special) {
            state = State::special_authority_slashes;
          } else if (remaining_starts_with('/')) {
            state = State::path_or_authority;
            ++p;
          } else {
            url.opaque_path = true;
            state = State::opaque_path;
          }
        } else {
          state = State::no_scheme;
          p = -1;
        }
        break;

      case State::no_scheme:
        if (base == nullptr || (base->opaque_path_ && c != '#')) return Error{"missing scheme"};
        if (base->opaque_path_ && c == '#') {
          url.set_scheme(base->scheme());
          url.out.append(base->pathname());
          url.opaque_path = true;
          url.copy_query(*base);
          url.begin_fragment();
          state = State::fragment;
        } else if (!base_is_file()) {
          state = State::relative;
          --p;
        } else {
          state = State::file;
          --p;
        }
        break;

      case State::special_relative_or_authority:
        if (c == '/' && remaining_starts_with('/')) {
          state = State::special_authority_ignore_slashes;
          ++p;
        } else {
          state = State::relative;
          --p;
        }
        break;

      case State::path_or_authority:
        if (c == '/') {
          state = State::authority;
        } else {
          state = State::path;
          --p;
        }
        break;

      case State::relative:
        url.set_scheme(base->scheme());
        if (c == '/' || (url.special && c == '\\')) {
          state = State::relative_slash;
        } else {
          url.copy_authority(*base);
          url.out.append(base->pathname());
          if (!after_base_path(c)) {
            url.shorten_path();
            state = State::path;
            --p;
          }
        }
        break;

      case State::relative_slash:
        if (url.special && (c == '/' || c == '\\')) {
          state = State::special_authority_ignore_slashes;
        } else if (c == '/') {
          state = State::authority;
        } else {
          url.copy_authority(*base);
          state = State::path;
          --p;
        }
        break;

      case State::special_authority_slashes:
        state = State::special_authority_ignore_slashes;
        if (c == '/' && remaining_starts_with('/')) {
          ++p;
        } else {
          --p;
        }
        break;

      case State::special_authority_ignore_slashes:
        if (c != '/' && c != '\\') {
          state = State::authority;
          --p;
        }
        break;

      case State::authority:
        if (auth_start < 0) {
          auth_start = p;
          url.begin_authority();
        }
        if (c == '@') {
          // An earlier '@' belongs to the user information.
          if (at_sign_seen) (password_token_seen ? password : url.out).append("%40");
          at_sign_seen = true;
          for (char b : buffer_view(auth_start)) {
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            append_encoded(password_token_seen ? password : url.out, static_cast<unsigned char>(b),
                           kUserinfo);
          }
          auth_start = p + 1;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.special && c == '\\')) {
          if (at_sign_seen && p == auth_start) return Error{"missing host"};
          url.username_end = url.out.size();
          if (!password.empty()) {
            url.out.push_back(':');
            url.out.append(password);
          }
          url.password_end = url.out.size();
          if (url.password_end > url.username_begin) url.out.push_back('@');
          url.host_begin = url.out.size();
          url.end_host();
          // Read the same characters again as the host.
          p = auth_start - 1;
          state = State::host;
        } else {
          // The character joins the buffer, which runs from auth_start to p.
        }
        break;

      case State::host:
        if (c == ':' && !inside_brackets) {
          if (p == auth_start) return Error{"missing host"};
          if (auto r = parse_host(buffer_view(auth_start), !url.special, url.out); !r)
            return r.error();
          url.end_host();
          state = State::port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.special && c == '\\')) {
          if (url.special && p == auth_start) return Error{"missing host"};
          if (auto r = parse_host(buffer_view(auth_start), !url.special, url.out); !r)
            return r.error();
          url.end_host();
          --p;
          state = State::path_start;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
        }
        break;

      case State::port:
        if (c != kEof && is_ascii_digit(static_cast<char>(c))) {
          // Leading zeros are allowed, so the value is bounded, not the length.
          port_value = port_value * 10 + (c - '0');
          port_digits = true;
          if (port_value > 65535) return Error{"port out of range"};
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.special && c == '\\')) {
          if (port_digits && port_value != url.default_port) {
            url.out.push_back(':');
            url.out.append(std::to_string(port_value));
            url.port_end = url.path_begin = url.out.size();
          }
          state = State::path_start;
          --p;
        } else {
          return Error{"invalid port"};
        }
        break;

      case State::file:
        url.set_scheme("file");
        url.begin_authority();
        if (c == '/' || c == '\\') {
          state = State::file_slash;
        } else if (base_is_file()) {
          url.copy_host(*base);
          url.out.append(base->pathname());
          if (!after_base_path(c)) {
            // A drive letter starts a new path rather than a relative one.
            if (!starts_with_windows_drive_letter(rest())) {
              url.shorten_path();
            } else {
              url.out.resize(url.path_begin);
            }
            state = State::path;
            --p;
          }
        } else {
          state = State::path;
          --p;
        }
        break;

      case State::file_slash:
        if (c == '/' || c == '\\') {
          state = State::file_host;
        } else {
          if (base_is_file()) {
            url.copy_host(*base);
            const std::string_view first = list_path_first(base->pathname());
            if (!starts_with_windows_drive_letter(rest()) &&
                is_normalized_windows_drive_letter(first)) {
              url.append_segment(first);
            }
          }
          state = State::path;
          --p;
        }
        break;

      case State::file_host:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (is_windows_drive_letter(buffer)) {
            // "file://C:/x" is a path, not a host; the buffer carries on into it.
            state = State::path;
          } else {
            url.out.resize(url.host_begin);
            if (!buffer.empty()) {
              if (auto r = parse_host(buffer, false, url.out); !r) return r.error();
              if (std::string_view(url.out).substr(url.host_begin) == "localhost")
                url.out.resize(url.host_begin);
              buffer.clear();
            }
            url.end_host();
            state = State::path_start;
          }
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::path_start:
        if (url.special) {
          state = State::path;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          url.begin_query();
          state = State::query;
        } else if (c == '#') {
          url.begin_fragment();
          state = State::fragment;
        } else if (c != kEof) {
          state = State::path;
          if (c != '/') --p;
        }
        break;

      case State::path:
        if (!segment_open) {
          // The segment is written in place; dot segments are taken back out.
          segment_start = url.out.size();
          url.out.push_back('/');
          url.out.append(buffer);  // "C:" from the file host state, else empty
          buffer.clear();
          segment_open = true;
        }
        if (c == kEof || c == '/' || (url.special && c == '\\') || c == '?' || c == '#') {
          const bool slash = c == '/' || (url.special && c == '\\');
          const std::string_view segment = std::string_view(url.out).substr(segment_start + 1);
          segment_open = false;
          if (is_double_dot(segment)) {
            url.out.resize(segment_start);
            url.shorten_path();
            if (!slash) url.append_segment("");
          } else if (is_single_dot(segment)) {
            url.out.resize(segment_start);
            if (!slash) url.append_segment("");
          } else if (url.is_file && segment_start == url.path_begin &&
                     is_windows_drive_letter(segment)) {
            url.out[segment_start + 2] = ':';
          }
          if (c == '?') {
            url.begin_query();
            state = State::query;
          } else if (c == '#') {
            url.begin_fragment();
            state = State::fragment;
          }
        } else if (kPath.contains(static_cast<unsigned char>(c))) {
          append_encoded(url.out, static_cast<unsigned char>(c), kPath);
        } else {
          const bool special = url.special;
          copy_run(kPath, [special](char d) {
            return d == '/' || d == '?' || d == '#' || (special && d == '\\');
          });
        }
        break;

      case State::opaque_path:
        if (c == '?') {
          url.begin_query();
          state = State::query;
        } else if (c == '#') {
          url.begin_fragment();
          state = State::fragment;
        } else if (c == ' ') {
          // A space right before the query or fragment would be trimmed on
          // reparsing if those were removed, so it is kept encoded.
          if (remaining_starts_with('?') || remaining_starts_with('#'))
            url.out.append("%20");
          else
            url.out.push_back(' ');
        } else if (c != kEof) {
          if (kC0Control.contains(static_cast<unsigned char>(c))) {
            append_encoded(url.out, static_cast<unsigned char>(c), kC0Control);
          } else {
            copy_run(kC0Control, [](char d) { return d == '?' || d == '#' || d == ' '; });
          }
        }
        break;

      case State::query:
        if (c == '#') {
          url.begin_fragment();
          state = State::fragment;
        } else if (c != kEof) {
          const EncodeSet& set = url.special ? kSpecialQuery : kQuery;
          if (set.contains(static_cast<unsigned char>(c))) {
            append_encoded(url.out, static_cast<unsigned char>(c), set);
          } else {
            copy_run(set, [](char d) { return d == '#'; });
          }
        }
        break;

      case State::fragment:
        if (c != kEof && kFragment.contains(static_cast<unsigned char>(c))) {
          append_encoded(url.out, static_cast<unsigned char>(c), kFragment);
        } else if (c != kEof) {
          copy_run(kFragment, [](char) { return false; });
        }
        break;
    }
    if (p >= n) break;
    ++p;
  }
  return url.finish();
}

Result<Url> Url::parse(std::string_view input, const Url* base) {
  return UrlParser::parse(input, base);
}

Result<Url> Url::parse(std::string_view input, std::string_view base) {
  auto b = UrlParser::parse(base, nullptr);
  if (!b) return Error{"invalid base URL: " + b.error().message};
  return UrlParser::parse(input, &*b);
}

std::string_view Url::scheme() const {
  return std::string_view(href_).substr(0, scheme_end_);
}
std::string_view Url::protocol() const {
  return std::string_view(href_).substr(0, scheme_end_ + 1);
}

std::string_view Url::username() const {
  return std::string_view(href_).substr(username_begin_, username_end_ - username_begin_);
}

std::string_view Url::password() const {
  if (password_end_ == username_end_) return {};
  return std::string_view(href_).substr(username_end_ + 1, password_end_ - username_end_ - 1);
}

std::string_view Url::hostname() const {
  return std::string_view(href_).substr(host_begin_, host_end_ - host_begin_);
}

std::optional<std::string_view> Url::host() const {
  if (!has_host_) return std::nullopt;
  return hostname();
}

std::string_view Url::port() const {
  if (port_end_ == host_end_) return {};
  return std::string_view(href_).substr(host_end_ + 1, port_end_ - host_end_ - 1);
}

std::string_view Url::pathname() const {
  return std::string_view(href_).substr(path_begin_, path_end_ - path_begin_);
}

std::string_view Url::search() const {
  if (query_end_ - path_end_ <= 1) return {};
  return std::string_view(href_).substr(path_end_, query_end_ - path_end_);
}

std::string_view Url::hash() const {
  if (href_.size() - query_end_ <= 1) return {};
  return std::string_view(href_).substr(query_end_);
}

std::string Url::origin() const {
  const std::string_view s = scheme();
  if (s == "blob") {
    // A blob URL's origin is that of the URL it wraps, when that is HTTP(S).
    auto inner = parse(pathname());
    if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) return inner->origin();
    return "null";
  }
  if (s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp") {
    std::string out(s);
    out.append("://");
    out.append(std::string_view(href_).substr(host_begin_, port_end_ - host_begin_));
    return out;
  }
  return "null";
}

}  // namespace url
