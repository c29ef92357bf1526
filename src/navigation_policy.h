#pragma once
// Where the window's page may go: the service and the local content stay in
// the window, links other programs handle go to the system, the rest nowhere.

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "shell/app.h"
#include "shell/url.h"

namespace telva {

using Opener = std::function<void(const std::string& url)>;

// The schemes other programs handle: navigations to them go to the system.
// Written once, in page_script.js; the build generates this from there.
extern const std::span<const std::string_view> external_schemes;

// Before each navigation of the window: true lets it go ahead.
bool allow_navigation(const shell::Url& target, std::string_view service_host, const Opener& open);

// For each request of the page to open a new window.
shell::NewWindowResponse decide_new_window(const shell::Url& target, std::string_view service_host,
                                           const Opener& open);

}  // namespace telva
