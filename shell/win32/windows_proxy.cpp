#include "shell/win32/windows_proxy.h"

#include <algorithm>
#include <cctype>

#include "shell/glob.h"

namespace shell {
namespace {

// The items are views into list, so its text must outlive them. Runs of separators yield no empty
// items.
std::vector<std::string_view> split(std::string_view list) {
  std::vector<std::string_view> items;
  auto separator = [](char c) {
    return c == ';' || c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
  };
  std::size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && separator(list[i])) ++i;
    std::size_t j = i;
    while (j < list.size() && !separator(list[j])) ++j;
    if (j > i) items.push_back(list.substr(i, j - i));
    i = j;
  }
  return items;
}

char lower(char c) {
  // tolower is undefined for negative values other than EOF, which a plain char can hold.
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower(x) == lower(y); });
}

bool bypassed(std::string_view bypass_list, std::string_view host) {
  std::string_view bare = host;
  if (bare.size() >= 2 && bare.front() == '[' && bare.back() == ']')
    bare = bare.substr(1, bare.size() - 2);
  const bool ip_literal =
      bare.find(':') != std::string_view::npos || std::all_of(bare.begin(), bare.end(), [](char c) {
        return c == '.' || std::isdigit(static_cast<unsigned char>(c));
      });
  for (std::string_view rule : split(bypass_list)) {
    // "<local>": names without a dot, which a proxy could not resolve anyway.
    if (iequals(rule, "<local>")) {
      if (bare.find('.') == std::string_view::npos && !ip_literal) return true;
      continue;
    }
    if (const auto scheme_end = rule.find("://"); scheme_end != std::string_view::npos) {
      if (!iequals(rule.substr(0, scheme_end), "https")) continue;
      rule.remove_prefix(scheme_end + 3);
    }
    // A port in the rule must be the one the service is reached on.
    if (const auto colon = rule.rfind(':'); colon != std::string_view::npos &&
                                            rule.find(']') == std::string_view::npos &&
                                            rule.find(':') == colon) {
      if (rule.substr(colon + 1) != "443") continue;
      rule = rule.substr(0, colon);
    }
    if (rule.starts_with('.')) {
      if (glob_match(std::string("*") + std::string(rule), bare, GlobCase::ignored)) return true;
      continue;
    }
    // Host names compare without regard to case.
    if (glob_match(rule, bare, GlobCase::ignored) || glob_match(rule, host, GlobCase::ignored))
      return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> windows_proxy_uris(std::string_view proxy_list,
                                            std::string_view bypass_list, std::string_view host) {
  std::vector<std::string> specific, general, socks;
  for (std::string_view entry : split(proxy_list)) {
    std::string_view scheme;
    if (const auto eq = entry.find('='); eq != std::string_view::npos) {
      scheme = entry.substr(0, eq);
      entry.remove_prefix(eq + 1);
    }
    // An entry may carry its own scheme: "http://a:80".
    std::string_view kind = "http";
    if (const auto sep = entry.find("://"); sep != std::string_view::npos) {
      kind = entry.substr(0, sep);
      entry.remove_prefix(sep + 3);
      if (iequals(kind, "socks")) kind = "socks4";
    }
    if (entry.empty()) continue;
    if (iequals(scheme, "socks")) {
      socks.push_back("socks4://" + std::string(entry));
    } else if (scheme.empty()) {
      general.push_back(std::string(kind) + "://" + std::string(entry));
    } else if (iequals(scheme, "https")) {
      specific.push_back(std::string(kind) + "://" + std::string(entry));
    }
  }
  std::vector<std::string> uris = !specific.empty() ? specific : !general.empty() ? general : socks;
  if (uris.empty() || bypassed(bypass_list, host)) return {"direct://"};
  return uris;
}

}  // namespace shell
