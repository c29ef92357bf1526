// The single-instance and global-shortcut plugins on Win32.

#include "shell/plugins.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "shell/win32/activation_payload.h"
#include "shell/win32/core.h"
#include "shell/win32/message_window.h"
#include "shell/win32/shortcut_keys.h"

namespace shell {

namespace {

// ---- Single instance ----

// What the activation window keeps in its user data.
struct ActivationState {
  ActivationCallback callback;
  App app;
};

LRESULT CALLBACK activation_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  auto* state = window_data<ActivationState>(hwnd, msg, lparam);
  if (msg == WM_COPYDATA) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    if (!data || data->dwData != activation_message_tag || !state) return TRUE;
    const auto* bytes = static_cast<const uint8_t*>(data->lpData);
    ActivationPayload payload =
        decode_activation_payload(std::span<const uint8_t>(bytes, bytes ? data->cbData : 0));
    call_activation(state->callback, state->app, std::move(payload.args), std::move(payload.cwd));
    return TRUE;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

std::u16string current_directory() {
  // The first call counts the terminator and the second does not: for "C:\a" n is 5 and written is
  // 4, and the resize drops the spare character. If the folder changes to a longer one in between,
  // written is not below n and the result is empty.
  const DWORD n = GetCurrentDirectoryW(0, nullptr);
  if (n == 0) return {};
  std::wstring dir(n, L'\0');
  const DWORD written = GetCurrentDirectoryW(n, dir.data());
  if (written == 0 || written >= n) return {};
  dir.resize(written);
  return std::u16string(dir.begin(), dir.end());
}

// The arguments as the system splits its own UTF-16 command line.
std::vector<std::u16string> command_line_arguments() {
  int count = 0;
  // The array and its strings are one block, so a single LocalFree() releases them all. The
  // program's own name stays in the list as its first element.
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::u16string> args;
  if (!argv) return args;
  for (int i = 0; i < count; ++i) {
    const std::wstring_view a(argv[i]);
    args.emplace_back(a.begin(), a.end());
  }
  LocalFree(argv);
  return args;
}

class SingleInstance final : public SingleInstancePlugin {
 public:
  using SingleInstancePlugin::SingleInstancePlugin;

  Result<> initialize(App& app) override {
    const SingleInstanceNames names = single_instance_names(app.context().identifier);
    mutex_.reset(CreateMutexW(nullptr, TRUE, wide(names.mutex)));
    const DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS) return become_first(app, names);
    // The lock exists but nobody holds it: another later copy keeps it open
    // while the running copy closes.
    if (take_lock()) return become_first(app, names);

    HWND running = FindWindowW(wide(names.window_class), wide(names.window_name));
    if (!running) {
      // Nobody to hand over to: run as an independent copy.
      callback_ = nullptr;
      return ok();
    }
    DWORD pid = 0;
    GetWindowThreadProcessId(running, &pid);
    if (pid != 0) AllowSetForegroundWindow(pid);
    const std::string payload =
        encode_activation_payload(current_directory(), command_line_arguments());
    COPYDATASTRUCT data{activation_message_tag, static_cast<DWORD>(payload.size()),
                        const_cast<char*>(payload.data())};
    switch (hand_over(running, data, names)) {
      case HandOver::done:
        cleanup(app);
        ExitProcess(0);
      case HandOver::first:
        // The running copy closed meanwhile: this one is the first now.
        return become_first(app, names);
      case HandOver::nobody:
        break;
    }
    callback_ = nullptr;
    return ok();
  }

  // Another copy may be waiting for this one: it becomes the first at once.
  void ending(App&) override {
    if (mutex_ && owner_) ReleaseMutex(mutex_);
    owner_ = false;
    mutex_.reset();
    window_.reset();
    state_.reset();
  }

  void cleanup(App& app) override { ending(app); }

 private:
  // A lock that could not be created for another reason than an existing
  // copy (its name taken by another kind of object, say) still leaves this
  // copy the first: it runs, holding no lock.
  Result<> become_first(App& app, const SingleInstanceNames& names) {
    owner_ = mutex_ != nullptr;
    state_.reset(new ActivationState{std::move(callback_), app});
    auto window = create_message_window(
        {wide(names.window_class), activation_proc}, state_.get(), "activation",
        {.title = wide(names.window_name),
         .ex_style = WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT,
         .parent = nullptr});
    if (!window) return window.error();
    window_ = std::move(*window);
    // Never drawn (layered, transparent, no size), but a top-level window
    // that a search by class and name finds.
    SetWindowLongPtrW(window_, GWL_STYLE, static_cast<LONG_PTR>(WS_POPUP | WS_VISIBLE));
    return ok();
  }

  // Sends the activation until the running copy has handled it (done). A
  // copy that is closing gives up its lock before it waits for anything, and
  // reads no more messages: each time the send fails the lock is tried
  // again, and once it is free this copy goes on as the first. While
  // it is held the running copy is only busy, and the wait goes on, as a
  // plain send's would; it may then get the activation more than once,
  // which only brings its window forward again.
  enum class HandOver { done, first, nobody };

  // The existing lock, if it is free now (or its holder ended without
  // giving it up).
  bool take_lock() {
    const DWORD taken = WaitForSingleObject(mutex_, 0);
    return taken == WAIT_OBJECT_0 || taken == WAIT_ABANDONED;
  }

  HandOver hand_over(HWND running, COPYDATASTRUCT& data, const SingleInstanceNames& names) {
    constexpr UINT patience_ms = 1000;
    for (int lost = 0;;) {
      DWORD_PTR answer = 0;
      if (SendMessageTimeoutW(running, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL,
                              patience_ms, &answer))
        return HandOver::done;
      if (take_lock()) return HandOver::first;
      // The lock goes before the window: a window gone while the lock is
      // held is a copy that has just become the first, and makes its own.
      if (HWND again = FindWindowW(wide(names.window_class), wide(names.window_name))) {
        running = again;
      } else if (++lost > 20) {
        return HandOver::nobody;  // as when no window is found at the start
      } else {
        Sleep(50);
      }
    }
  }

  OwnedHandle mutex_;
  bool owner_ = false;
  // What the window's procedure reads: it goes after the window.
  std::unique_ptr<ActivationState> state_;
  OwnedWindow window_;
};

}  // namespace

std::unique_ptr<Plugin> single_instance_plugin(ActivationCallback callback) {
  return std::make_unique<SingleInstance>(std::move(callback));
}

namespace {

// ---- Global shortcuts ----

constexpr auto release_poll = std::chrono::milliseconds(50);

class Shortcuts final : public GlobalShortcuts {
 public:
  Shortcuts(ShortcutHandler handler, std::vector<Shortcut> initial)
      : handler_(std::move(handler)), initial_(std::move(initial)) {}

  Result<> initialize(App& app) override {
    app_.emplace(app);
    // A top-level window, never shown, that the hot keys' messages go to.
    auto window = create_message_window({L"telva-shell-hotkeys", hotkey_proc}, this, "hot-key",
                                        {.parent = nullptr});
    if (!window) return window.error();
    window_ = std::move(*window);
    for (const Shortcut& s : initial_)
      if (auto r = register_shortcut(s); !r) return r;
    return ok();
  }

  // Destroying a std::thread that is still joinable ends the program, so the watchers are joined
  // here even if cleanup() did not run.
  ~Shortcuts() override { stop_watchers(); }

  void cleanup(App&) override {
    // Unregistering needs the window handle, so it comes before the window is destroyed.
    for (const Entry& e : registered_) UnregisterHotKey(window_, e.id);
    registered_.clear();
    window_.reset();
    stop_watchers();
    app_.reset();  // the application holds this plugin
  }

  Result<> register_shortcut(const Shortcut& shortcut) override {
    if (is_registered(shortcut))
      return Error{"shortcut " + shortcut.key + " is already registered", ErrorKind::exists};
    const auto vk = virtual_key_of_code(shortcut.key);
    if (!vk) return Error{"unknown key " + shortcut.key};
    if (!window_) return Error{"the shortcut plugin is not initialised"};
    const int id = next_id_++;
    if (!RegisterHotKey(window_, id, hotkey_modifiers_of(shortcut.modifiers), *vk)) {
      const DWORD error = GetLastError();
      // Another program holds it.
      return Error{"cannot register " + shortcut.key + " (" + std::to_string(error) + ")",
                   error == static_cast<DWORD>(ERROR_HOTKEY_ALREADY_REGISTERED)
                       ? ErrorKind::exists
                       : ErrorKind::platform};
    }
    registered_.push_back({shortcut, id, *vk});
    return ok();
  }

  Result<> unregister_shortcut(const Shortcut& shortcut) override {
    auto it = std::find_if(registered_.begin(), registered_.end(),
                           [&](const Entry& e) { return e.shortcut == shortcut; });
    if (it == registered_.end()) return Error{"shortcut " + shortcut.key + " is not registered"};
    // On failure the entry stays in the list. After success, a watcher already following the key
    // has its own copy and still sends the released event.
    if (!UnregisterHotKey(window_, it->id))
      return Error{"cannot unregister " + shortcut.key + " (" + std::to_string(GetLastError()) +
                   ")"};
    registered_.erase(it);
    return ok();
  }

  bool is_registered(const Shortcut& shortcut) const override {
    return std::any_of(registered_.begin(), registered_.end(),
                       [&](const Entry& e) { return e.shortcut == shortcut; });
  }

 private:
  // Copies of an entry share one held flag, so a watcher that clears it through its copy clears it
  // for the list as well.
  struct Entry {
    Shortcut shortcut;
    int id;
    UINT vk;
    // Set from a press until the watcher has seen the key go up.
    std::shared_ptr<std::atomic<bool>> held = std::make_shared<std::atomic<bool>>(false);
  };

  static LRESULT CALLBACK hotkey_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    auto* self = window_data<Shortcuts>(hwnd, msg, lparam);
    if (msg == WM_HOTKEY) {
      if (self) self->pressed(static_cast<int>(wparam));
      return 0;
    }
    return DefWindowProcW(hwnd, msg, wparam, lparam);
  }

  // A thread that watches a held key; `done` once it has.
  struct Watcher {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);
  };

  // One pressed event now, on the UI thread; one released event from a
  // thread that watches the key until it is up. While that thread watches,
  // further hot-key messages are the held key repeating: a system that
  // ignores MOD_NOREPEAT (Wine does) still gives one press. At the end the
  // watchers stop within one poll, without a released event.
  void pressed(int id) {
    auto it = std::find_if(registered_.begin(), registered_.end(),
                           [&](const Entry& e) { return e.id == id; });
    if (it == registered_.end() || !app_ || !stop_ || it->held->exchange(true)) return;
    const Entry entry = *it;
    call_shortcut(handler_, *app_, ShortcutEvent{entry.shortcut, ShortcutState::pressed});
    join_finished_watchers();
    Watcher& w = watchers_.emplace_back();
    w.thread = std::thread([handler = handler_, app = *app_, entry, stop = stop_.get(),
                            done = w.done]() mutable {
      while (GetAsyncKeyState(static_cast<int>(entry.vk)) & 0x8000)
        if (WaitForSingleObject(stop, static_cast<DWORD>(release_poll.count())) == WAIT_OBJECT_0) {
          done->store(true);
          return;
        }
      call_shortcut(handler, app, ShortcutEvent{entry.shortcut, ShortcutState::released});
      entry.held->store(false);
      done->store(true);
    });
  }

  void join_finished_watchers() {
    std::erase_if(watchers_, [](Watcher& w) {
      if (!w.done->load()) return false;
      // The flag is the last thing a watcher sets, so this join waits only for the thread to exit.
      // Running at each handled press, it keeps finished threads from piling up.
      w.thread.join();
      return true;
    });
  }

  void stop_watchers() {
    // A manual-reset event stays set, so one call wakes all the watchers. The joins also wait for
    // a released handler that is already running.
    if (stop_) SetEvent(stop_);
    for (Watcher& w : watchers_) w.thread.join();
    watchers_.clear();
  }

  ShortcutHandler handler_;
  std::vector<Shortcut> initial_;
  std::optional<App> app_;
  OwnedWindow window_;
  int next_id_ = 1;
  std::vector<Entry> registered_;
  // Set at the end: the watchers stop.
  OwnedHandle stop_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  std::vector<Watcher> watchers_;
};

}  // namespace

std::unique_ptr<GlobalShortcuts> global_shortcut_plugin(ShortcutHandler handler,
                                                        std::vector<Shortcut> shortcuts) {
  return std::make_unique<Shortcuts>(std::move(handler), std::move(shortcuts));
}

}  // namespace shell
