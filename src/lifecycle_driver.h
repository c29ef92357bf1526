#pragma once
// Runs the main window's page lifecycle (src/page_lifecycle.h): its hooks on
// the web view, and the waits for the service it asks for, each on a thread
// of the application's that reports back on the main thread.

#include <memory>
#include <optional>
#include <random>
#include <stop_token>
#include <string>

#include "shell/app.h"
#include "shell/tasks.h"
#include "shell/url.h"
#include "src/page_lifecycle.h"

namespace telva {

class LifecycleDriver : public std::enable_shared_from_this<LifecycleDriver> {
 public:
  // The lifecycle's service host is the one its waits probe.
  LifecycleDriver(shell::App app, std::string service_host, shell::Url service_url);

  // Takes over the page-load hook (after `on_page_load`, which it keeps), the
  // load-failure hook, the process hook and the connectivity hook.
  static void attach(const std::shared_ptr<LifecycleDriver>& driver, shell::WebViewDesc& view);
  // Once the window exists: its first wait for the service. An error when
  // no thread could be started for it, or the application has ended.
  shell::Result<> start(shell::Window window);

 private:
  // The wait under way: what stops it early (the lifecycle, or the
  // application's end) and what ends its pause.
  struct WaitControl {
    std::stop_source cancel;
    std::shared_ptr<shell::Wakeup> wakeup = std::make_shared<shell::Wakeup>();
  };

  // False when no thread could be started, or the application has ended.
  bool start_wait(shell::Window window, PageLifecycle::Wait wait);
  // The wait under way, if any: its pause ends at once.
  void ring_wait();
  void cancel_wait();

  shell::App app_;
  std::optional<shell::Url> splash_;
  PageLifecycle lifecycle_;
  std::shared_ptr<WaitControl> current_;
  std::minstd_rand jitter_;
};

}  // namespace telva
