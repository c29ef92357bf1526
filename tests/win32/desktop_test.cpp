// Two processes meeting through the single-instance plugin's named mutex
// and activation window, and through the system hot key F11.

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "shell/plugins.h"
#include "shell/win32/core.h"
#include "shell/win32/windows_command_line.h"
#include "support.h"

namespace {

constexpr const char* identifier = "com.telva.wine-test";

struct Activation {
  std::vector<std::string> args;
  std::string cwd;
};

std::shared_ptr<shell::AppCore> make_core() {
  auto core = std::make_shared<shell::AppCore>();
  core->context.identifier = identifier;
  return core;
}

std::string helper() {
  return shell::narrow(wine_test::here() + L"telva_win32_helper.exe");
}

std::string helper_line(std::vector<std::string_view> args) {
  return *shell::windows_command_line(helper(), args);
}

TEST(SingleInstance, LaterCopiesHandOverTheirFolderAndArgumentsAndExitZero) {
  auto core = make_core();
  shell::App app(core);
  std::vector<Activation> received;
  auto plugin = shell::single_instance_plugin(
      [&](shell::App&, std::vector<std::string> args, std::string cwd) {
        received.push_back({std::move(args), std::move(cwd)});
      });
  ASSERT_TRUE(plugin->initialize(app).ok());

  const std::wstring folder = wine_test::temp_folder(L"папка с пробелом");
  const std::vector<std::string_view> args = {"later", identifier, "a b", "\"quoted\"",
                                              "тест",  "",         "x|y"};
  // Three quick starts in a row: each hands over and ends.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(wine_test::run(helper_line(args), folder), 0u) << "start " << i;

  ASSERT_EQ(received.size(), 3u);
  for (const Activation& a : received) {
    EXPECT_EQ(a.cwd, shell::narrow(folder));
    // The program's path as Windows passed it, then the arguments; "|" in
    // an argument splits it.
    const std::vector<std::string> expected = {helper(), "later", identifier, "a b", "\"quoted\"",
                                               "тест",   "",      "x",        "y"};
    EXPECT_EQ(a.args, expected);
  }

  // After the first copy's clean-up the lock is free: the next start is a
  // first copy again.
  plugin->cleanup(app);
  EXPECT_EQ(wine_test::run(helper_line({"later", identifier}), folder), 3u);
  RemoveDirectoryW(folder.c_str());
}

// The real program started while a first copy holds its names: it shows
// nothing, hands over its UTF-16 command line and ends with 0.
TEST(SingleInstance, TheProgramAsALaterCopy) {
  auto core = make_core();
  core->context.identifier = "com.telva.desktop";
  shell::App app(core);
  std::vector<Activation> received;
  auto plugin = shell::single_instance_plugin(
      [&](shell::App&, std::vector<std::string> args, std::string cwd) {
        received.push_back({std::move(args), std::move(cwd)});
      });
  ASSERT_TRUE(plugin->initialize(app).ok());
  const std::wstring folder = wine_test::temp_folder(L"later");
  const std::string program = shell::narrow(wine_test::here() + L"telva.exe");
  const std::vector<std::string_view> args = {"https://t.me/x", "файл с пробелом.txt"};
  EXPECT_EQ(wine_test::run(*shell::windows_command_line(program, args), folder), 0u);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].cwd, shell::narrow(folder));
  const std::vector<std::string> expected = {program, "https://t.me/x", "файл с пробелом.txt"};
  EXPECT_EQ(received[0].args, expected);
  plugin->cleanup(app);
  RemoveDirectoryW(folder.c_str());
}

TEST(SingleInstance, FirstCopyHoldsTheNamedObjects) {
  auto core = make_core();
  shell::App app(core);
  auto plugin =
      shell::single_instance_plugin([](shell::App&, std::vector<std::string>, std::string) {});
  ASSERT_TRUE(plugin->initialize(app).ok());

  HWND window = FindWindowW(L"com.telva.wine-test-sic", L"com.telva.wine-test-siw");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)) & 0x080800A0u, 0x080800A0u);
  // The system adds WS_CLIPSIBLINGS to every top-level window.
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)) & ~DWORD{WS_CLIPSIBLINGS},
            0x90000000u);
  HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, L"com.telva.wine-test-sim");
  EXPECT_NE(mutex, nullptr);
  if (mutex) CloseHandle(mutex);

  // A message without the activation tag is acknowledged and ignored.
  const char bytes[] = "C:\\|x";
  COPYDATASTRUCT other{7, sizeof bytes - 1, const_cast<char*>(bytes)};
  EXPECT_EQ(SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&other)), TRUE);

  plugin->cleanup(app);
  EXPECT_EQ(FindWindowW(L"com.telva.wine-test-sic", L"com.telva.wine-test-siw"), nullptr);
}

TEST(GlobalShortcuts, F11BelongsToOneProcessAtATime) {
  auto core = make_core();
  shell::App app(core);
  auto plugin = shell::global_shortcut_plugin([](shell::App&, const shell::ShortcutEvent&) {}, {});
  ASSERT_TRUE(plugin->initialize(app).ok());
  const shell::Shortcut f11{shell::mod_none, "F11"};

  ASSERT_TRUE(plugin->register_shortcut(f11).ok());
  EXPECT_TRUE(plugin->is_registered(f11));
  EXPECT_FALSE(plugin->register_shortcut(f11).ok());  // a second focus gain
  EXPECT_EQ(wine_test::run(helper_line({"hotkey"})), 1u);

  ASSERT_TRUE(plugin->unregister_shortcut(f11).ok());
  EXPECT_FALSE(plugin->is_registered(f11));
  EXPECT_FALSE(plugin->unregister_shortcut(f11).ok());
  EXPECT_EQ(wine_test::run(helper_line({"hotkey"})), 0u);

  // Another program that holds F11 keeps it: registering fails and records nothing.
  const ATOM other = GlobalAddAtomW(L"telva-wine-test-other");
  ASSERT_TRUE(RegisterHotKey(nullptr, other, MOD_NOREPEAT, VK_F11));
  const auto taken = plugin->register_shortcut(f11);
  EXPECT_FALSE(taken.ok());
  if (!taken.ok()) {
    EXPECT_EQ(taken.error().kind, shell::ErrorKind::exists) << taken.error().message;
  }
  EXPECT_FALSE(plugin->is_registered(f11));
  UnregisterHotKey(nullptr, other);
  GlobalDeleteAtom(other);
  plugin->cleanup(app);
}

TEST(GlobalShortcuts, UnknownKeysAreRefused) {
  auto core = make_core();
  shell::App app(core);
  auto plugin = shell::global_shortcut_plugin([](shell::App&, const shell::ShortcutEvent&) {}, {});
  ASSERT_TRUE(plugin->initialize(app).ok());
  for (const char* key : {"", "F0", "F25", "Fx", "NoSuchKey"})
    EXPECT_FALSE(plugin->register_shortcut({shell::mod_none, key}).ok()) << key;
  plugin->cleanup(app);
}

}  // namespace
