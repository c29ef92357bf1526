/*
 * Decides from a URL's host and scheme whether a navigation or a new window may go ahead. Both
 * functions compare the service host first and exactly, so a subdomain does not match; a refused
 * URL with an external scheme is passed to the opener before the refusal is returned.
 */
#include "src/navigation_policy.h"

#include <algorithm>
#include <array>

#include "shell/local_content.h"

namespace telva {

namespace {

constexpr std::array<std::string_view, 4> in_window_schemes = {"data", "blob", "about",
                                                               shell::local_content_scheme};

bool one_of(std::string_view scheme, std::span<const std::string_view> list) {
  return std::find(list.begin(), list.end(), scheme) != list.end();
}

}  // namespace

bool allow_navigation(const shell::Url& target, std::string_view service_host, const Opener& open) {
  const auto host = target.host();
  if (host && *host == service_host) return true;
  if (host && *host == shell::local_content_host) return true;
  // Reached also by URLs without a host, which the two checks above cannot match.
  if (one_of(target.scheme(), in_window_schemes)) return true;
  if (one_of(target.scheme(), external_schemes)) open(target.href());
  return false;
}

shell::NewWindowResponse decide_new_window(const shell::Url& target, std::string_view service_host,
                                           const Opener& open) {
  const auto host = target.host();
  // Narrower than allow_navigation: local content and the in-window schemes get no new window.
  if (host && *host == service_host) return shell::NewWindowResponse::allow;
  if (one_of(target.scheme(), external_schemes)) open(target.href());
  return shell::NewWindowResponse::deny;
}

}  // namespace telva
