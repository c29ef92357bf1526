// A program hook that throws, called from the engine's events or from a
// window procedure: the program goes on, says which hook threw and why in
// one line on stderr, and the engine gets the answer that changes nothing.

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "shell/win32/core.h"
#include "shell/hooks.h"

namespace {

void fail_with_what() {
  throw std::runtime_error("the hook's own failure");
}
void fail_without_what() {
  throw 7;
}

// What a thrown value says on stderr.
struct Thrown {
  const char* what;
  void (*raise)();
  const char* said;
};
const Thrown thrown[] = {
    {"a std::exception", fail_with_what, "the hook's own failure"},
    {"anything else", fail_without_what, "unknown exception"},
};

// A hidden frame whose web-view hooks and window-event listener all call
// `raise`; the engine cannot run here, and the hooks are what is tested.
struct Frame {
  std::shared_ptr<shell::AppCore> core = std::make_shared<shell::AppCore>();
  shell::WindowImpl* impl = nullptr;

  explicit Frame(void (*raise)()) {
    core->context.identifier = "com.telva.wine-test";
    core->running = true;
    core->listeners.push_back([raise](shell::App&, const shell::WindowEvent&) { raise(); });
    shell::WindowDesc desc;
    desc.label = "main";
    desc.first_content = "index.html";
    desc.visible = false;
    desc.webview.on_navigation = [raise](const shell::Url&) {
      raise();
      return shell::NavigationAnswer::allowed();
    };
    desc.webview.on_new_window = [raise](const shell::Url&, const shell::NewWindowRequest&) {
      raise();
      return shell::NewWindowResponse::allow;
    };
    desc.webview.on_page_load = [raise](shell::WebView&, const shell::PageLoadEvent&) { raise(); };
    desc.webview.on_load_failed = [raise](shell::WebView&, const shell::LoadFailure&) {
      raise();
      return shell::LoadFailureResponse::handled;
    };
    desc.webview.on_process_ended = [raise](shell::WebView&, const shell::ProcessEnd&) {
      raise();
      return shell::ProcessEndResponse::reload;
    };
    if (auto frame = shell::create_frame(core, desc)) impl = *frame;
  }
};

TEST(ThrowingHook, TheTrampolineReportsItAndGivesTheRefusal) {
  for (const Thrown& t : thrown) {
    SCOPED_TRACE(t.what);
    testing::internal::CaptureStderr();
    const int answer = shell::call_hook("test", -1, [&] {
      t.raise();
      return 1;
    });
    EXPECT_EQ(answer, -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("the test hook threw: ") + t.said + "\n");
  }
  testing::internal::CaptureStderr();
  EXPECT_EQ(shell::call_hook("test", -1, [] { return 1; }), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Each web-view hook as the engine's events reach it, through the window's
// portable calls, with the answer that
// leaves things as they are: nothing loads or opens, no failure or process
// end counts as dealt with.
TEST(ThrowingHook, WebViewHooksAnswerWithTheRefusal) {
  const shell::Url url = shell::Url::parse("https://service.telva.invalid/").value();
  struct Case {
    const char* hook;
    std::function<bool(shell::WindowImpl&)> call;  // the answer given
  };
  const Case cases[] = {
      {"navigation", [&](shell::WindowImpl& w) { return w.navigation_asked(url.href()).allow; }},
      {"new-window", [&](shell::WindowImpl& w) { return w.new_window_asked(url.href()); }},
      {"load-failure",
       [&](shell::WindowImpl& w) {
         return w.page_failed(shell::LoadFailure{shell::LoadFailureKind::network, url.href()}) !=
                shell::LoadFailureResponse::error_page;
       }},
      {"process-end",
       [&](shell::WindowImpl& w) {
         return w.process_ended(shell::ProcessEnd{shell::ProcessEndKind::crashed, url.href()}) !=
                shell::ProcessEndResponse::error_page;
       }},
      {"page-load",
       [&](shell::WindowImpl& w) {
         w.page_finished(url.href());
         return false;
       }},
  };
  for (const Thrown& t : thrown) {
    Frame f(t.raise);
    ASSERT_NE(f.impl, nullptr);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.hook) + ", " + t.what);
      testing::internal::CaptureStderr();
      EXPECT_FALSE(c.call(*f.impl));
      EXPECT_EQ(testing::internal::GetCapturedStderr(),
                std::string("the ") + c.hook + " hook threw: " + t.said + "\n");
    }
  }
}

// The window procedure's listeners: a close still closes the window, and
// the program's loop is told when the last one has gone.
TEST(ThrowingHook, AWindowEventListenerDoesNotStopTheWindowClosing) {
  Frame f(fail_with_what);
  ASSERT_NE(f.impl, nullptr);
  const HWND hwnd = f.impl->hwnd;
  testing::internal::CaptureStderr();
  SendMessageW(hwnd, WM_CLOSE, 0, 0);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_TRUE(f.core->windows.empty());
  // close requested, then destroyed
  EXPECT_EQ(said,
            "the window-event hook threw: the hook's own failure\n"
            "the window-event hook threw: the hook's own failure\n");
  MSG msg;
  EXPECT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE))
      << "the loop was not told to end";
}

}  // namespace
