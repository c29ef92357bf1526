// The entry: decode the service address, assemble the shell's application
// and run it. Everything built here is moved into the shell.

#include <string>
#include <vector>

#include "shell/app.h"
#include "shell/plugins.h"
#include "src/app_context.h"
#include "src/desktop.h"
#include "src/main_window.h"
#include "src/service_address.h"
#include "src/start_trace.h"
#include "src/startup.h"

int main(int argc, char** argv) {
  using namespace telva;
  trace_start_if_asked();
  trace_step("main");

  std::string host = decode_service_host();
  shell::Url service_url = service_url_or_stop(host);
  // Each consumer gets a string of its own: two copies, then the move, which leaves host
  // unspecified. The URL check above and both copies read host, so they must stay ahead of that
  // move.
  std::string navigation_host = host;
  std::string new_window_host = host;
  std::string lifecycle_host = std::move(host);

  shell::Builder builder;
  builder.plugin(shell::single_instance_plugin(on_activation));
  builder.plugin(shell::global_shortcut_plugin(on_shortcut, {}));
  // The lambda is mutable because its body moves values out of the capture. One run uses them up;
  // a second would hand create_main_window moved-from strings and URL.
  builder.setup([values = SetupValues{std::move(navigation_host), std::move(new_window_host),
                                      std::move(lifecycle_host),
                                      std::move(service_url)}](shell::App& app) mutable {
    return create_main_window(app, std::move(values));
  });
  builder.on_window_event(on_focus_event);

  // The vector copies all argc arguments, with argv[0] among them.
  if (auto r =
          builder.build_and_run(create_app_context(), std::vector<std::string>(argv, argv + argc));
      !r)
    stop_with_report(report_not_started, r.error());
  return 0;
}
