// The real program: its resources as Windows reads them back, and its end
// where no WebView2 runtime is installed.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "shell/win32/core.h"
#include "support.h"

namespace {

using wine_test::WindowWanted;

std::wstring program() {
  return wine_test::here() + L"telva.exe";
}

std::wstring version_string(const std::vector<char>& info, const wchar_t* name) {
  wchar_t* value = nullptr;
  UINT size = 0;
  const std::wstring path = std::wstring(L"\\StringFileInfo\\000004b0\\") + name;
  if (!VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &size) || !value)
    return L"<none>";
  return value;
}

TEST(Resources, VersionResourceCarriesTheIdentity) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(program().c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(program().c_str(), 0, size, info.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &len));
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00030000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00030000u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0u);
  EXPECT_EQ(fixed->dwFileOS, 0x40004u);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

  WORD* translation = nullptr;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                             reinterpret_cast<void**>(&translation), &len));
  ASSERT_EQ(len, 4u);
  EXPECT_EQ(translation[0], 0x0000);
  EXPECT_EQ(translation[1], 0x04B0);

  for (const wchar_t* name : {L"CompanyName", L"FileDescription", L"ProductName"})
    EXPECT_EQ(version_string(info, name), L"TELVA") << shell::narrow(name);
  for (const wchar_t* name : {L"FileVersion", L"ProductVersion"})
    EXPECT_EQ(version_string(info, name), L"3.0.0") << shell::narrow(name);
}

#pragma pack(push, 2)
struct GroupIconEntry {
  BYTE width, height, colours, reserved;
  WORD planes, bit_count;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

TEST(Resources, IconGroupManifestAndSubsystem) {
  HMODULE image = LoadLibraryExW(program().c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(image, nullptr);

  HRSRC group =
      FindResourceW(image, MAKEINTRESOURCEW(32512), MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */);
  ASSERT_NE(group, nullptr);
  const auto* bytes = static_cast<const BYTE*>(LockResource(LoadResource(image, group)));
  WORD count = 0;
  std::memcpy(&count, bytes + 4, 2);
  ASSERT_EQ(count, 6);
  const int sides[] = {32, 16, 24, 48, 64, 256};
  for (int i = 0; i < 6; ++i) {
    GroupIconEntry e;
    std::memcpy(&e, bytes + 6 + i * sizeof(GroupIconEntry), sizeof e);
    EXPECT_EQ(e.width ? e.width : 256, sides[i]) << "image " << i;
    EXPECT_EQ(e.bit_count, 32) << "image " << i;
  }
  EXPECT_NE(LoadIconW(image, MAKEINTRESOURCEW(32512)), nullptr);

  HRSRC manifest =
      FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24) /* RT_MANIFEST */);
  ASSERT_NE(manifest, nullptr);
  const std::string text(static_cast<const char*>(LockResource(LoadResource(image, manifest))),
                         SizeofResource(image, manifest));
  for (const char* part :
       {"name=\"Microsoft.Windows.Common-Controls\"", "version=\"6.0.0.0\"",
        "processorArchitecture=\"*\"", "publicKeyToken=\"6595b64144ccf1df\"", "language=\"*\""})
    EXPECT_NE(text.find(part), std::string::npos) << part;
  FreeLibrary(image);

  const std::string file = wine_test::read_file(program());
  ASSERT_GT(file.size(), 0x200u);
  uint32_t pe = 0;
  std::memcpy(&pe, file.data() + 0x3C, 4);
  ASSERT_EQ(file.compare(pe, 4, std::string("PE\0\0", 4)), 0);
  uint16_t subsystem = 0;
  std::memcpy(&subsystem, file.data() + pe + 4 + 20 + 68, 2);
  EXPECT_EQ(subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

BOOL CALLBACK collect_text(HWND hwnd, LPARAM data) {
  wchar_t text[1024] = {};
  GetWindowTextW(hwnd, text, 1024);
  wchar_t cls[64] = {};
  GetClassNameW(hwnd, cls, 64);
  auto* out = reinterpret_cast<std::vector<std::pair<std::wstring, std::wstring>>*>(data);
  out->emplace_back(cls, text);
  return TRUE;
}

// The runtime is never there under Wine; the loader is there beside the
// program in one case and missing in the other. Both end in the dialog.
TEST(MissingRuntime, DialogWithItsTextsThenTheStartFailureReport) {
  const std::wstring bare = wine_test::temp_folder(L"bare");
  ASSERT_TRUE(CopyFileW(program().c_str(), (bare + L"\\telva.exe").c_str(), FALSE));
  struct Case {
    const char* what;
    std::wstring exe;
  };
  const Case cases[] = {{"loader beside the program", program()},
                        {"no loader", bare + L"\\telva.exe"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring err_file = bare + L"\\stderr.txt";
    auto p = wine_test::start(shell::narrow(L"\"" + c.exe + L"\""), {}, err_file);
    ASSERT_TRUE(p);
    const HWND dialog = wine_test::wait_for_window_of(p->pid, WindowWanted::shown_titled(L"Error"),
                                                      std::chrono::seconds(30));
    ASSERT_NE(dialog, nullptr) << "no dialog titled Error";
    std::vector<std::pair<std::wstring, std::wstring>> children;
    EnumChildWindows(dialog, collect_text, reinterpret_cast<LPARAM>(&children));
    std::wstring all;
    HWND ok = nullptr;
    for (const auto& [cls, text] : children) {
      all += text + L"\n";
      if (text == L"OK") ok = FindWindowExW(dialog, nullptr, cls.c_str(), L"OK");
    }
    const std::wstring link = L"https://developer.microsoft.com/en-us/microsoft-edge/webview2/";
    const std::wstring parts[] = {
        L"Could not find the WebView2 Runtime.", L"Make sure it is installed or download it from ",
        L"You may have it installed on another user account, but it is not available for this one.",
        link};
    for (const std::wstring& part : parts)
      EXPECT_NE(all.find(part), std::wstring::npos)
          << shell::narrow(part) << "\nin: " << shell::narrow(all);
    ASSERT_NE(ok, nullptr) << "no OK button in: " << shell::narrow(all);
    PostMessageW(ok, BM_CLICK, 0, 0);

    const auto code = wine_test::wait(*p, std::chrono::seconds(20));
    ASSERT_TRUE(code) << "the program did not end after the dialog";
    EXPECT_EQ(*code, 1u);
    // One line, ended as text lines are on Windows.
    EXPECT_EQ(wine_test::read_file(err_file),
              "TELVA не запустился: could not find the WebView2 runtime\r\n");
    DeleteFileW(err_file.c_str());
  }
  DeleteFileW((bare + L"\\telva.exe").c_str());
  RemoveDirectoryW(bare.c_str());
}

// The window, still hidden, is closed while the dialog is up (the user ends
// the program from the taskbar, or the system does): the start still ends
// with its report, and nothing touches the window that is gone.
TEST(MissingRuntime, ACloseWhileTheDialogIsUpEndsWithTheReport) {
  const std::wstring bare = wine_test::temp_folder(L"bare-close");
  const std::wstring name = L"telva.exe";
  ASSERT_TRUE(CopyFileW(program().c_str(), (bare + L"\\" + name).c_str(), FALSE));
  const std::wstring err_file = bare + L"\\stderr.txt";
  auto p = wine_test::start(shell::narrow(L"\"" + bare + L"\\" + name + L"\""), {}, err_file);
  ASSERT_TRUE(p);
  const HWND dialog = wine_test::wait_for_window_of(p->pid, WindowWanted::shown_titled(L"Error"),
                                                    std::chrono::seconds(30));
  EXPECT_NE(dialog, nullptr) << "no dialog titled Error";
  const HWND frame =
      wine_test::find_window_of(p->pid, WindowWanted::of_class(L"telva-shell-window"));
  EXPECT_NE(frame, nullptr) << "no window behind the dialog";
  if (frame) PostMessageW(frame, WM_CLOSE, 0, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_FALSE(frame && IsWindow(frame)) << "the window was not closed";
  // The dialog may have ended with the loop; if not, the user dismisses it.
  if (dialog && IsWindow(dialog)) PostMessageW(dialog, WM_COMMAND, IDOK, 0);
  const auto code = wine_test::wait(*p, std::chrono::seconds(20));
  ASSERT_TRUE(code) << "the program did not end";
  EXPECT_EQ(*code, 1u);
  EXPECT_EQ(wine_test::read_file(err_file),
            "TELVA не запустился: could not find the WebView2 runtime\r\n");
  DeleteFileW(err_file.c_str());
  DeleteFileW((bare + L"\\" + name).c_str());
  RemoveDirectoryW(bare.c_str());
}

}  // namespace
