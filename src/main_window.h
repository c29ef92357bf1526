#pragma once
// The program's one window, its parameters and the hook that shows it.

#include <string>

#include "shell/app.h"
#include "shell/url.h"

namespace telva {

inline constexpr const char* main_window_label = "main";

// What the setup hook owns: each value goes to exactly one consumer.
struct SetupValues {
  std::string navigation_host;
  std::string new_window_host;
  std::string lifecycle_host;  // the page lifecycle's, for its waits too
  shell::Url service_url;
};

// The window's parameters, with the policy hooks owning their hosts.
shell::WindowDesc main_window_desc(std::string navigation_host, std::string new_window_host);

// The setup hook's body: builds the window hidden on the splash page, with
// the page lifecycle's hooks, then starts the reachability wait.
shell::Result<> create_main_window(shell::App& app, SetupValues values);

// Page-load hook: shows the window when its first page has finished loading.
void show_on_load(shell::WebView& view, const shell::PageLoadEvent& event);

}  // namespace telva
