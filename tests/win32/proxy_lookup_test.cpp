// The proxy look-up before each probe: asked once, again only when the
// user's proxy settings change, and a slow one never holds a probe up for
// longer than the bound, nor runs twice at once, nor past its owner. The
// settings' change is Windows' own notification, under Wine.

#include "shell/win32/proxy_lookup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>

namespace {

using namespace std::chrono_literals;

constexpr char service[] = "https://service.telva.invalid/";

// The system's side: counts the questions, and can be held up until it is
// released or the question is cancelled.
struct System {
  std::atomic<int> asked{0};
  std::atomic<int> cancelled{0};
  HANDLE release = ::CreateEventW(nullptr, TRUE, TRUE, nullptr);
  ~System() { ::CloseHandle(release); }
};

shell::net::ProxyLookup::Ask asking(std::shared_ptr<System> system) {
  return [system](const std::string&, shell::net::ProxyLookup::Cancel& cancel) {
    ++system->asked;
    HANDLE stop = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Raised before it was armed: cancelled as well.
    if (!cancel.arm([stop] { ::SetEvent(stop); })) ::SetEvent(stop);
    const HANDLE ends[] = {system->release, stop};
    const bool released = ::WaitForMultipleObjects(2, ends, FALSE, INFINITE) == WAIT_OBJECT_0;
    cancel.disarm();
    ::CloseHandle(stop);
    if (!released) {
      ++system->cancelled;
      return shell::net::ProxyAnswer{false, {}, "cancelled"};
    }
    return shell::net::ProxyAnswer{true, {"direct://"}, {}};
  };
}

// A value written under the user's Internet Settings, as the settings page does.
void change_user_settings() {
  HKEY key = nullptr;
  ASSERT_EQ(::RegCreateKeyExW(
                HKEY_CURRENT_USER,
                L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections", 0,
                nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const DWORD value = ::GetTickCount();
  ::RegSetValueExW(key, L"TelvaTestChange", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                   sizeof value);
  ::RegDeleteValueW(key, L"TelvaTestChange");
  ::RegCloseKey(key);
}

TEST(ProxyLookup, AsksOnceWhileTheSettingsStayTheSame) {
  auto system = std::make_shared<System>();
  shell::net::ProxyLookup lookup(asking(system));
  for (int cycle = 0; cycle < 4; ++cycle) {
    const shell::net::ProxyAnswer answer = lookup.lookup(service, 4s);
    EXPECT_TRUE(answer.answered) << answer.error;
    EXPECT_EQ(answer.uris, std::vector<std::string>{"direct://"});
  }
  EXPECT_EQ(system->asked, 1);
  // Another address is another question.
  EXPECT_TRUE(lookup.lookup("https://127.0.0.1/", 4s).answered);
  EXPECT_EQ(system->asked, 2);
}

TEST(ProxyLookup, AsksAgainAfterTheUserSettingsChange) {
  auto system = std::make_shared<System>();
  shell::net::ProxyLookup lookup(asking(system));
  ASSERT_TRUE(lookup.lookup(service, 4s).answered);
  ASSERT_EQ(system->asked, 1);
  change_user_settings();
  // The notification comes from another process (the Wine server): given time.
  for (int i = 0; i < 100 && system->asked == 1; ++i) {
    ASSERT_TRUE(lookup.lookup(service, 4s).answered);
    if (system->asked == 1) ::Sleep(20);
  }
  EXPECT_EQ(system->asked, 2);
  ASSERT_TRUE(lookup.lookup(service, 4s).answered);
  EXPECT_EQ(system->asked, 2) << "the new answer is kept again";
}

TEST(ProxyLookup, ASlowLookUpIsWaitedForAtMostTheBoundAndNeverTwice) {
  auto system = std::make_shared<System>();
  ::ResetEvent(system->release);
  shell::net::ProxyLookup lookup(asking(system));
  for (int cycle = 0; cycle < 3; ++cycle) {
    const shell::net::ProxyAnswer answer = lookup.lookup(service, 50ms);
    EXPECT_FALSE(answer.answered);
    EXPECT_EQ(answer.error, "the proxy look-up did not finish in time");
  }
  EXPECT_EQ(system->asked, 1);
  ::SetEvent(system->release);
  EXPECT_TRUE(lookup.lookup(service, 4s).answered);
  EXPECT_TRUE(lookup.lookup(service, 4s).answered);
  EXPECT_EQ(system->asked, 1);
}

// The object goes while its look-up still runs: the look-up is cancelled
// and has ended, with its thread and its copy of the question, by the time
// the object is gone.
TEST(ProxyLookup, ALookUpEndsWithItsOwner) {
  auto system = std::make_shared<System>();
  ::ResetEvent(system->release);
  {
    shell::net::ProxyLookup lookup(asking(system));
    EXPECT_FALSE(lookup.lookup(service, 20ms).answered);
  }
  EXPECT_EQ(system->cancelled, 1);
  EXPECT_EQ(system.use_count(), 1);
}

// A question about another address replaces the slow one under way: that
// one is cancelled, never left running beside the new one.
TEST(ProxyLookup, AnotherAddressCancelsTheLookUpUnderWay) {
  auto system = std::make_shared<System>();
  ::ResetEvent(system->release);
  shell::net::ProxyLookup lookup(asking(system));
  EXPECT_FALSE(lookup.lookup(service, 20ms).answered);
  EXPECT_FALSE(lookup.lookup("https://127.0.0.1/", 20ms).answered);
  EXPECT_EQ(system->asked, 2);
  EXPECT_EQ(system->cancelled, 1);
  ::SetEvent(system->release);
  EXPECT_TRUE(lookup.lookup("https://127.0.0.1/", 4s).answered);
  EXPECT_EQ(system->asked, 2);
}

}  // namespace
