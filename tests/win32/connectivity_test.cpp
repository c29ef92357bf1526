// The system's word on the network and on sleep, as the Win32 backend passes
// it on: a window's connectivity hook hears it on the main thread, once for
// a burst of changes, and nothing after the loop has stopped. Wine 8's
// network notifications are stubs (NotifyIpInterfaceChange,
// NotifyUnicastIpAddressChange and NotifyRouteChange2 answer NO_ERROR with no
// handle and never call; NotifyAddrChange stays pending): the test calls the
// backend's callback path from a thread of its own, as the system's
// callbacks do.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "shell/win32/connectivity.h"
#include "shell/win32/core.h"

namespace {

struct Heard {
  shell::ConnectivityChange change;
  bool on_main_thread;
};

// A running core, as build_and_run has it, with one hidden frame whose hook
// records what it hears.
struct Running {
  std::shared_ptr<shell::AppCore> core = std::make_shared<shell::AppCore>();
  std::vector<Heard> heard;
  HWND hwnd = nullptr;
  DWORD main_thread = GetCurrentThreadId();

  Running() {
    core->context.identifier = "com.telva.wine-test";
    if (!core->start_loop()) return;
    core->queue->open();
    core->running = true;
    shell::WindowDesc desc;
    desc.label = "main";
    desc.first_content = "index.html";
    desc.visible = false;
    desc.webview.on_connectivity = [this](shell::WebView&, shell::ConnectivityChange change) {
      heard.push_back({change, GetCurrentThreadId() == main_thread});
    };
    if (auto frame = shell::create_frame(core, desc)) hwnd = (*frame)->hwnd;
    shell::watch_connectivity(*core);
  }
  ~Running() { stop(); }
  void stop() {
    if (!core->running) return;
    core->running = false;
    core->queue->close();
    core->stop_loop();
  }
  // This thread's messages, for `span`.
  void pump(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    do {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      Sleep(10);
    } while (std::chrono::steady_clock::now() < end);
  }
};

TEST(Connectivity, ANetworkChangeReachesTheHookOnTheMainThreadOnceForABurst) {
  Running r;
  ASSERT_NE(r.hwnd, nullptr);
  std::printf("network notifications registered: %zu of 2\n", r.core->network_notifications.size());
  // An interface and two of its addresses, from the system's thread.
  std::thread([&] {
    for (int i = 0; i < 3; ++i) shell::network_changed(*r.core);
  }).join();
  r.pump(std::chrono::milliseconds(300));
  ASSERT_EQ(r.heard.size(), 1u);
  EXPECT_EQ(r.heard[0].change, shell::ConnectivityChange::network_changed);
  EXPECT_TRUE(r.heard[0].on_main_thread);
  // The next change, once the first was told, is told again.
  std::thread([&] { shell::network_changed(*r.core); }).join();
  r.pump(std::chrono::milliseconds(300));
  EXPECT_EQ(r.heard.size(), 2u);
}

TEST(Connectivity, AWakeReachesTheHookAndOtherPowerEventsDoNot) {
  Running r;
  ASSERT_NE(r.hwnd, nullptr);
  const WPARAM events[] = {PBT_APMSUSPEND, PBT_APMPOWERSTATUSCHANGE, PBT_APMRESUMESUSPEND,
                           PBT_APMRESUMEAUTOMATIC};
  for (WPARAM e : events) EXPECT_EQ(SendMessageW(r.hwnd, WM_POWERBROADCAST, e, 0), TRUE);
  ASSERT_EQ(r.heard.size(), 1u);
  EXPECT_EQ(r.heard[0].change, shell::ConnectivityChange::resumed);
  EXPECT_TRUE(r.heard[0].on_main_thread);
}

// The loop has stopped: the registrations are gone, and a change that was
// on its way or comes later reaches nobody.
TEST(Connectivity, NothingIsToldOnceTheLoopHasStopped) {
  Running r;
  ASSERT_NE(r.hwnd, nullptr);
  std::thread([&] { shell::network_changed(*r.core); }).join();
  r.stop();
  EXPECT_TRUE(r.core->network_notifications.empty());
  std::thread([&] { shell::network_changed(*r.core); }).join();
  r.pump(std::chrono::milliseconds(300));
  EXPECT_TRUE(r.heard.empty());
}

}  // namespace
