// A program of the shell with security settings of its own: the program's
// context, with a content security policy, an extra local-content header
// and a frozen prototype. Its one window loads the splash page; the
// scenarios run it beside the stand-in engine to see what reaches the engine.

#include <cstdio>
#include <string>
#include <vector>

#include "shell/app.h"
#include "src/app_context.h"

int main(int argc, char** argv) {
  shell::AppContext context = telva::create_app_context();
  // Its own single-instance objects and data folder, apart from the program's.
  context.identifier = "com.telva.standin-settings";
  context.security.csp = "default-src 'self'";
  context.security.local_content_headers = {{"X-Telva-Test", "on"}};
  context.security.freeze_prototype = true;
  shell::Builder builder;
  builder.setup([](shell::App& app) -> shell::Result<> {
    shell::WindowDesc desc;
    desc.label = "main";
    desc.first_content = "index.html";
    desc.visible = false;
    auto window = app.create_window(std::move(desc));
    return window ? shell::ok() : shell::Result<>(window.error());
  });
  if (auto r =
          builder.build_and_run(std::move(context), std::vector<std::string>(argv, argv + argc));
      !r) {
    std::fprintf(stderr, "%s\n", r.error().message.c_str());
    return 1;
  }
  return 0;
}
