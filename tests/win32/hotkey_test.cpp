// F11 as a system hot key, pressed through the system's input queue while a
// window of the process has the focus: one pressed event for a held key, a
// released event from the key-state watcher, nothing for Shift+F11, and no
// watcher left running once the plugin has ended.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "shell/plugins.h"
#include "shell/win32/core.h"
#include "src/main_window.h"

namespace {

using namespace std::chrono_literals;

void key(WORD vk, bool down) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
  SendInput(1, &in, sizeof in);
}

// Handles this thread's messages until `done` holds, for five seconds at
// most; whether it held.
template <class Done>
bool pump_until(Done done) {
  const auto end = std::chrono::steady_clock::now() + 5s;
  MSG msg;
  for (;;) {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    Sleep(10);
  }
}

// For checks that something did not happen.
void pump_for(std::chrono::milliseconds time) {
  const auto end = std::chrono::steady_clock::now() + time;
  MSG msg;
  while (std::chrono::steady_clock::now() < end) {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(10);
  }
}

// A shown main window with the focus, and the shortcut plugin holding F11;
// the events it reports are counted.
class HotKey : public testing::Test {
 protected:
  void SetUp() override {
    core->context.identifier = "com.telva.wine-test";
    core->running = true;
    shell::WindowDesc desc = telva::main_window_desc("h", "h");
    auto frame = shell::create_frame(core, desc);
    ASSERT_TRUE(frame.ok());
    shell::Window window(core, telva::main_window_label);
    ASSERT_TRUE(window.show().ok());
    ASSERT_TRUE(window.set_focus().ok());
    const HWND hwnd = (*frame)->hwnd;
    ASSERT_TRUE(pump_until([&] { return GetForegroundWindow() == hwnd; }));
    plugin = shell::global_shortcut_plugin(
        [this](shell::App&, const shell::ShortcutEvent& e) {
          EXPECT_EQ(e.shortcut.key, "F11");
          std::lock_guard lock(mutex);
          events.push_back(e.state);
        },
        {});
    ASSERT_TRUE(plugin->initialize(app).ok());
    ASSERT_TRUE(plugin->register_shortcut({shell::mod_none, "F11"}).ok());
  }
  void TearDown() override {
    if (plugin) plugin->cleanup(app);
    core->windows.clear();
  }

  long count(shell::ShortcutState s) {
    std::lock_guard lock(mutex);
    return std::count(events.begin(), events.end(), s);
  }

  std::shared_ptr<shell::AppCore> core = std::make_shared<shell::AppCore>();
  shell::App app{core};
  std::mutex mutex;
  std::vector<shell::ShortcutState> events;  // the watcher reports from its own thread
  // Last: it goes first, with its watchers.
  std::unique_ptr<shell::GlobalShortcuts> plugin;
};

TEST_F(HotKey, PressOnceReleaseFromTheWatcher) {
  // Held down, with the keyboard's auto-repeat: one press, no release yet.
  key(VK_F11, true);
  ASSERT_TRUE(pump_until([&] { return count(shell::ShortcutState::pressed) >= 1; }));
  key(VK_F11, true);
  key(VK_F11, true);
  pump_for(300ms);  // a second press or a release would show by now
  EXPECT_EQ(count(shell::ShortcutState::pressed), 1);
  EXPECT_EQ(count(shell::ShortcutState::released), 0);
  key(VK_F11, false);
  EXPECT_TRUE(pump_until([&] { return count(shell::ShortcutState::released) >= 1; }));
  EXPECT_EQ(count(shell::ShortcutState::pressed), 1);
  EXPECT_EQ(count(shell::ShortcutState::released), 1);

  // The next press is a press again.
  key(VK_F11, true);
  EXPECT_TRUE(pump_until([&] { return count(shell::ShortcutState::pressed) >= 2; }));
  key(VK_F11, false);
  EXPECT_TRUE(pump_until([&] { return count(shell::ShortcutState::released) >= 2; }));
  EXPECT_EQ(count(shell::ShortcutState::pressed), 2);
  EXPECT_EQ(count(shell::ShortcutState::released), 2);

  // Shift+F11 is another hot key, not this one.
  key(VK_SHIFT, true);
  key(VK_F11, true);
  key(VK_F11, false);
  key(VK_SHIFT, false);
  pump_for(300ms);
  EXPECT_EQ(count(shell::ShortcutState::pressed), 2);
}

// The plugin ends while the key is still held: its watcher stops with it,
// and nothing is reported once it has ended.
TEST_F(HotKey, TheWatcherOfAHeldKeyEndsWithThePlugin) {
  key(VK_F11, true);
  ASSERT_TRUE(pump_until([&] { return count(shell::ShortcutState::pressed) >= 1; }));
  const auto start = std::chrono::steady_clock::now();
  plugin->cleanup(app);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  key(VK_F11, false);
  pump_for(300ms);  // a watcher still running would report the release by now
  EXPECT_EQ(count(shell::ShortcutState::released), 0);
  plugin.reset();
}

}  // namespace
