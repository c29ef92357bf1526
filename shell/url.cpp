#include "shell/url.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>

#include "shell/url_host.h"
#include "shell/url_percent.h"

namespace shell {

using namespace url_detail;

namespace {

// Special schemes and their default ports (-1: none).
int special_default_port(std::string_view scheme, bool* special) {
  struct Entry {
    std::string_view scheme;
    int port;
  };
  static constexpr Entry kSpecial[] = {{"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443}, {"ftp", 21}, {"file", -1}};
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

bool is_single_dot(std::string_view s) { return s == "." || iequals_ascii(s, "%2e"); }

bool is_double_dot(std::string_view s) {
  return s == ".." || iequals_ascii(s, ".%2e") || iequals_ascii(s, "%2e.") || iequals_ascii(s, "%2e%2e");
}

bool is_c0_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }
bool is_tab_or_newline(char c) { return c == '\t' || c == '\n' || c == '\r'; }

// Helpers for a list path kept as "/seg/seg".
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

// The URL record while it is being parsed. A list path is kept as one string
// in which every segment is preceded by '/', so "" is the empty list and "/"
// the list of one empty segment.
struct UrlRecord {
  std::string scheme;
  std::string username;
  std::string password;
  bool has_host = false;
  std::string host;
  int port = -1;
  std::string path;
  bool opaque_path = false;
  bool has_query = false;
  std::string query;
  bool has_fragment = false;
  std::string fragment;
  bool special = false;
  int default_port = -1;

  void set_scheme(std::string_view s) {
    scheme.assign(s);
    default_port = special_default_port(scheme, &special);
  }
  size_t path_size() const { return list_path_size(path); }
  std::string_view first_segment() const { return list_path_first(path); }
  void shorten_path() {
    // A file URL keeps its drive letter: "file:///C:/.." stays on C:.
    if (scheme == "file" && path_size() == 1 && is_normalized_windows_drive_letter(first_segment())) return;
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos) path.erase(slash);
  }
  void append_segment(std::string_view segment) {
    path.push_back('/');
    path.append(segment);
  }
};

class UrlParser {
 public:
  // The base URL's parts the parser copies, read in place.
  struct BaseView {
    explicit BaseView(const Url& u)
        : scheme(u.scheme()),
          username(u.username()),
          password(u.password()),
          host(u.hostname()),
          path(u.pathname()),
          has_host(u.has_host_),
          opaque_path(u.opaque_path_),
          has_query(u.query_end_ > u.path_end_) {
      if (has_query) query = std::string_view(u.href_).substr(u.path_end_ + 1, u.query_end_ - u.path_end_ - 1);
      const std::string_view p = u.port();
      if (!p.empty()) std::from_chars(p.data(), p.data() + p.size(), port);
    }
    std::string_view scheme, username, password, host, path, query;
    bool has_host, opaque_path, has_query;
    int port = -1;
  };

  static Result<Url> serialize(const UrlRecord& r) {
    Url u;
    std::string& h = u.href_;
    h.reserve(r.scheme.size() + r.username.size() + r.password.size() + r.host.size() + r.path.size() +
              r.query.size() + r.fragment.size() + 16);
    h.append(r.scheme);
    u.scheme_end_ = static_cast<uint32_t>(h.size());
    h.push_back(':');
    if (r.has_host) {
      h.append("//");
      u.username_begin_ = static_cast<uint32_t>(h.size());
      h.append(r.username);
      u.username_end_ = static_cast<uint32_t>(h.size());
      if (!r.password.empty()) {
        h.push_back(':');
        h.append(r.password);
      }
      u.password_end_ = static_cast<uint32_t>(h.size());
      if (!r.username.empty() || !r.password.empty()) h.push_back('@');
      u.host_begin_ = static_cast<uint32_t>(h.size());
      h.append(r.host);
      u.host_end_ = static_cast<uint32_t>(h.size());
      if (r.port >= 0) {
        h.push_back(':');
        h.append(std::to_string(r.port));
      }
      u.port_end_ = static_cast<uint32_t>(h.size());
    } else {
      u.username_begin_ = u.username_end_ = u.password_end_ = u.host_begin_ = u.host_end_ = u.port_end_ =
          static_cast<uint32_t>(h.size());
      // Without "/." a path starting with an empty segment would read back as a host.
      if (!r.opaque_path && r.path.size() >= 2 && r.path[0] == '/' && r.path[1] == '/') h.append("/.");
    }
    u.path_begin_ = static_cast<uint32_t>(h.size());
    h.append(r.path);
    u.path_end_ = static_cast<uint32_t>(h.size());
    if (r.has_query) {
      h.push_back('?');
      h.append(r.query);
    }
    u.query_end_ = static_cast<uint32_t>(h.size());
    if (r.has_fragment) {
      h.push_back('#');
      h.append(r.fragment);
    }
    if (h.size() > std::numeric_limits<uint32_t>::max()) return Error{"URL too long"};
    u.has_host_ = r.has_host;
    u.opaque_path_ = r.opaque_path;
    return u;
  }

  static Result<Url> parse(std::string_view raw, const Url* base_url);
};

Result<Url> UrlParser::parse(std::string_view raw, const Url* base_url) {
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

  std::optional<BaseView> base_storage;
  if (base_url != nullptr) base_storage.emplace(*base_url);
  const BaseView* base = base_storage ? &*base_storage : nullptr;

  enum class State {
    scheme_start, scheme, no_scheme, special_relative_or_authority, path_or_authority, relative, relative_slash,
    special_authority_slashes, special_authority_ignore_slashes, authority, host, port, file, file_slash,
    file_host, path_start, path, opaque_path, query, fragment,
  };

  UrlRecord url;
  State state = State::scheme_start;
  std::string buffer;
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false, port_digits = false;
  int port_value = 0;
  // The authority and host buffers hold input unchanged, so they are views of
  // it from these indexes; the path's current segment is the tail of url.path.
  ptrdiff_t auth_start = -1;
  size_t segment_start = 0;
  bool segment_open = false;
  const ptrdiff_t n = static_cast<ptrdiff_t>(in.size());
  constexpr int kEof = -1;
  ptrdiff_t p = 0;
  auto at = [&](ptrdiff_t i) -> int { return i >= 0 && i < n ? static_cast<unsigned char>(in[static_cast<size_t>(i)]) : kEof; };
  auto remaining_starts_with = [&](char ch) { return at(p + 1) == static_cast<unsigned char>(ch); };
  auto rest = [&]() { return p < n ? in.substr(static_cast<size_t>(p)) : std::string_view(); };
  auto buffer_view = [&](ptrdiff_t from) { return in.substr(static_cast<size_t>(from), static_cast<size_t>(p - from)); };

  while (true) {
    const int c = at(p);
    switch (state) {
      case State::scheme_start:
        if (c != kEof && is_ascii_alpha(static_cast<char>(c))) {
          buffer.push_back(ascii_lower(static_cast<char>(c)));
          state = State::scheme;
        } else {
          state = State::no_scheme;
          --p;
        }
        break;

      case State::scheme:
        if (c != kEof && (is_ascii_alpha(static_cast<char>(c)) || is_ascii_digit(static_cast<char>(c)) || c == '+' ||
                          c == '-' || c == '.')) {
          buffer.push_back(ascii_lower(static_cast<char>(c)));
        } else if (c == ':') {
          url.set_scheme(std::move(buffer));
          buffer.clear();
          if (url.scheme == "file") {
            state = State::file;
          } else if (url.special && base != nullptr && base->scheme == url.scheme) {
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
          buffer.clear();
          state = State::no_scheme;
          p = -1;
        }
        break;

      case State::no_scheme:
        if (base == nullptr || (base->opaque_path && c != '#')) return Error{"missing scheme"};
        if (base->opaque_path && c == '#') {
          url.set_scheme(base->scheme);
          url.path = base->path;
          url.opaque_path = true;
          url.has_query = base->has_query;
          url.query = base->query;
          url.has_fragment = true;
          state = State::fragment;
        } else if (base->scheme != "file") {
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
        url.set_scheme(base->scheme);
        if (c == '/' || (url.special && c == '\\')) {
          state = State::relative_slash;
        } else {
          url.username = base->username;
          url.password = base->password;
          url.has_host = base->has_host;
          url.host = base->host;
          url.port = base->port;
          url.path = base->path;
          url.has_query = base->has_query;
          url.query = base->query;
          if (c == '?') {
            url.has_query = true;
            url.query.clear();
            state = State::query;
          } else if (c == '#') {
            url.has_fragment = true;
            state = State::fragment;
          } else if (c != kEof) {
            url.has_query = false;
            url.query.clear();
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
          url.username = base->username;
          url.password = base->password;
          url.has_host = base->has_host;
          url.host = base->host;
          url.port = base->port;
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
        if (auth_start < 0) auth_start = p;
        if (c == '@') {
          // An earlier '@' belongs to the user information.
          if (at_sign_seen) (password_token_seen ? url.password : url.username).append("%40");
          at_sign_seen = true;
          for (char b : buffer_view(auth_start)) {
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            append_encoded(password_token_seen ? url.password : url.username, static_cast<unsigned char>(b),
                           kUserinfo);
          }
          auth_start = p + 1;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.special && c == '\\')) {
          if (at_sign_seen && p == auth_start) return Error{"missing host"};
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
          if (auto r = parse_host(buffer_view(auth_start), !url.special, url.host); !r) return r.error();
          url.has_host = true;
          state = State::port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.special && c == '\\')) {
          if (url.special && p == auth_start) return Error{"missing host"};
          if (auto r = parse_host(buffer_view(auth_start), !url.special, url.host); !r) return r.error();
          url.has_host = true;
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
          if (port_digits) url.port = port_value == url.default_port ? -1 : port_value;
          state = State::path_start;
          --p;
        } else {
          return Error{"invalid port"};
        }
        break;

      case State::file:
        url.set_scheme("file");
        url.has_host = true;
        url.host.clear();
        if (c == '/' || c == '\\') {
          state = State::file_slash;
        } else if (base != nullptr && base->scheme == "file") {
          url.has_host = base->has_host;
          url.host = base->host;
          url.path = base->path;
          url.has_query = base->has_query;
          url.query = base->query;
          if (c == '?') {
            url.has_query = true;
            url.query.clear();
            state = State::query;
          } else if (c == '#') {
            url.has_fragment = true;
            state = State::fragment;
          } else if (c != kEof) {
            url.has_query = false;
            url.query.clear();
            if (!starts_with_windows_drive_letter(rest())) {
              url.shorten_path();
            } else {
              url.path.clear();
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
          if (base != nullptr && base->scheme == "file") {
            url.has_host = base->has_host;
            url.host = base->host;
            if (!starts_with_windows_drive_letter(rest()) && !base->path.empty() &&
                is_normalized_windows_drive_letter(list_path_first(base->path))) {
              url.append_segment(list_path_first(base->path));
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
          } else if (buffer.empty()) {
            url.has_host = true;
            url.host.clear();
            state = State::path_start;
          } else {
            url.host.clear();
            if (auto r = parse_host(buffer, false, url.host); !r) return r.error();
            if (url.host == "localhost") url.host.clear();
            url.has_host = true;
            buffer.clear();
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
          url.has_query = true;
          state = State::query;
        } else if (c == '#') {
          url.has_fragment = true;
          state = State::fragment;
        } else if (c != kEof) {
          state = State::path;
          if (c != '/') --p;
        }
        break;

      case State::path:
        if (!segment_open) {
          // The segment is written in place; dot segments are taken back out.
          segment_start = url.path.size();
          url.path.push_back('/');
          url.path.append(buffer);  // "C:" from the file host state, else empty
          buffer.clear();
          segment_open = true;
        }
        if (c == kEof || c == '/' || (url.special && c == '\\') || c == '?' || c == '#') {
          const bool slash = c == '/' || (url.special && c == '\\');
          const std::string_view segment = std::string_view(url.path).substr(segment_start + 1);
          segment_open = false;
          if (is_double_dot(segment)) {
            url.path.resize(segment_start);
            url.shorten_path();
            if (!slash) url.append_segment("");
          } else if (is_single_dot(segment)) {
            url.path.resize(segment_start);
            if (!slash) url.append_segment("");
          } else if (url.scheme == "file" && segment_start == 0 && is_windows_drive_letter(segment)) {
            url.path[segment_start + 2] = ':';
          }
          if (c == '?') {
            url.has_query = true;
            state = State::query;
          } else if (c == '#') {
            url.has_fragment = true;
            state = State::fragment;
          }
        } else {
          append_encoded(url.path, static_cast<unsigned char>(c), kPath);
        }
        break;

      case State::opaque_path:
        if (c == '?') {
          url.has_query = true;
          state = State::query;
        } else if (c == '#') {
          url.has_fragment = true;
          state = State::fragment;
        } else if (c == ' ') {
          // A space right before the query or fragment would be trimmed on
          // reparsing if those were removed, so it is kept encoded.
          if (remaining_starts_with('?') || remaining_starts_with('#')) url.path.append("%20");
          else url.path.push_back(' ');
        } else if (c != kEof) {
          append_encoded(url.path, static_cast<unsigned char>(c), kC0Control);
        }
        break;

      case State::query:
        if (c == '#') {
          url.has_fragment = true;
          state = State::fragment;
        } else if (c != kEof) {
          append_encoded(url.query, static_cast<unsigned char>(c), url.special ? kSpecialQuery : kQuery);
        }
        break;

      case State::fragment:
        if (c != kEof) append_encoded(url.fragment, static_cast<unsigned char>(c), kFragment);
        break;
    }
    if (p >= n) break;
    ++p;
  }
  return serialize(url);
}

Result<Url> Url::parse(std::string_view input, const Url* base) { return UrlParser::parse(input, base); }

Result<Url> Url::parse(std::string_view input, std::string_view base) {
  auto b = UrlParser::parse(base, nullptr);
  if (!b) return Error{"invalid base URL: " + b.error().message};
  return UrlParser::parse(input, &*b);
}

std::string_view Url::scheme() const { return std::string_view(href_).substr(0, scheme_end_); }
std::string_view Url::protocol() const { return std::string_view(href_).substr(0, scheme_end_ + 1); }

std::string_view Url::username() const {
  return std::string_view(href_).substr(username_begin_, username_end_ - username_begin_);
}

std::string_view Url::password() const {
  if (password_end_ == username_end_) return {};
  return std::string_view(href_).substr(username_end_ + 1, password_end_ - username_end_ - 1);
}

std::string_view Url::hostname() const { return std::string_view(href_).substr(host_begin_, host_end_ - host_begin_); }

std::optional<std::string_view> Url::host() const {
  if (!has_host_) return std::nullopt;
  return hostname();
}

std::string_view Url::port() const {
  if (port_end_ == host_end_) return {};
  return std::string_view(href_).substr(host_end_ + 1, port_end_ - host_end_ - 1);
}

std::string_view Url::pathname() const { return std::string_view(href_).substr(path_begin_, path_end_ - path_begin_); }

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

}  // namespace shell
