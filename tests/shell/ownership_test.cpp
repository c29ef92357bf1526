// Who tears the application down: a thread that keeps a Window handle (and
// the App) past the end of the event loop must never be the one that
// destroys the application's plugins and hooks, and what it asks of the
// handle afterwards fails with an error. Runs on both backends, and under
// AddressSanitizer and ThreadSanitizer on Linux.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/app.h"
#include "shell/local_content.h"
#include "tests/shell/test_context.h"

#ifdef _WIN32
#include "shell/win32/core.h"
#endif

namespace {

// Where the application's parts were destroyed.
struct Teardown {
  const std::thread::id main_thread = std::this_thread::get_id();
  std::atomic<int> on_main{0};
  std::atomic<int> off_main{0};
};

// Notes the thread it is destroyed on; stands for the engine and toolkit
// objects that a plugin or a hook may hold.
class Witness {
 public:
  explicit Witness(Teardown& t) : t_(&t) {}
  Witness(Witness&& o) noexcept : t_(std::exchange(o.t_, nullptr)) {}
  Witness(const Witness& o) = delete;
  ~Witness() {
    if (!t_) return;
    ++(std::this_thread::get_id() == t_->main_thread ? t_->on_main : t_->off_main);
  }

 private:
  Teardown* t_;
};

class WitnessPlugin : public shell::Plugin {
 public:
  explicit WitnessPlugin(Teardown& t) : witness_(t) {}
  std::string_view name() const override { return "witness"; }
  shell::Result<> initialize(shell::App&) override { return shell::ok(); }

 private:
  Witness witness_;
};

// A hidden window labelled "main". The Windows engine cannot run here: its
// frame alone stands for the window there.
shell::Result<> open_window(shell::App& app) {
  shell::WindowDesc desc;
  desc.label = "main";
  desc.first_content = "index.html";
  desc.visible = false;
#ifdef _WIN32
  auto core = shell::core_of<shell::AppCore>(app);
  if (!core) return shell::Error{"no application"};
  auto frame = shell::create_frame(core, desc);
  if (!frame) return frame.error();
  return shell::ok();
#else
  auto w = app.create_window(std::move(desc));
  return w ? shell::ok() : shell::Result<>(w.error());
#endif
}

// What the late thread's calls returned.
struct LateCalls {
  std::vector<std::string> succeeded;
  std::vector<shell::ErrorKind> failures;
  int made = 0;
};

TEST(ShellOwnership, AHandleKeptPastTheLoopNeitherOwnsNorReachesTheApplication) {
  Teardown teardown;
  std::mutex mutex;
  std::condition_variable cv;
  bool loop_over = false;
  LateCalls late;
  std::thread keeper;
  std::atomic<int> ran_late{0};

  shell::Builder builder;
  builder.plugin(std::make_unique<WitnessPlugin>(teardown));
  builder.on_window_event(
      [w = std::make_shared<Witness>(teardown)](shell::App&, const shell::WindowEvent&) {});
  builder.setup([&](shell::App& app) -> shell::Result<> {
    if (auto r = open_window(app); !r) return r;
    auto window = app.window("main");
    if (!window) return shell::Error{"the window cannot be found"};
    // Keeps the handles until the loop is over, then uses them and lets go.
    keeper = std::thread([&, window = *window, app]() mutable {
      {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return loop_over; });
      }
      auto note = [&](const char* what, const auto& r) {
        ++late.made;
        if (r)
          late.succeeded.push_back(what);
        else
          late.failures.push_back(r.error().kind);
      };
      note("show", window.show());
      note("is_visible", window.is_visible());
      note("set_fullscreen", window.set_fullscreen(true));
      note("close", window.close());
      note("navigate", window.navigate(*shell::Url::parse(shell::local_content_url("index.html"))));
      ++late.made;
      if (app.window("main")) late.succeeded.push_back("app.window");
      app.run_on_main_thread([&] { ++ran_late; });
      // The last handles go with this function, on this thread.
    });
    return window->close();
  });
  ASSERT_TRUE(builder.build_and_run(shell_test::test_context()));
  // Torn down before build_and_run returned, on this thread.
  EXPECT_EQ(teardown.on_main, 2);
  EXPECT_EQ(teardown.off_main, 0);

  {
    std::lock_guard lock(mutex);
    loop_over = true;
  }
  cv.notify_one();
  ASSERT_TRUE(keeper.joinable());
  keeper.join();
  EXPECT_EQ(late.made, 6);
  EXPECT_EQ(late.succeeded, std::vector<std::string>{});
  // Off the main thread whatever the application's state; the navigation,
  // which may be asked from any thread, because the application has ended.
  using K = shell::ErrorKind;
  EXPECT_EQ(late.failures, (std::vector<K>{K::off_main_thread, K::off_main_thread,
                                           K::off_main_thread, K::off_main_thread, K::ended}));
  EXPECT_EQ(teardown.off_main, 0);
  EXPECT_EQ(teardown.on_main, 2);
  EXPECT_EQ(ran_late, 0);
}

}  // namespace
