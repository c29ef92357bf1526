/*
 * Checks the two decisions about where a URL may go: whether the page may navigate to it, and
 * whether it may open a new window. Each table row is parsed, passed to the policy together with
 * the service host and a recording opener, and then judged on both the answer and what was opened.
 * The remaining tests cover repeated calls and the address of the local content.
 */
#include "src/navigation_policy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/local_content.h"

namespace telva {
namespace {

constexpr std::string_view service = "music.telva.test";

struct Recorder {
  std::vector<std::string> opened;
  // The opener keeps a pointer to this Recorder, so the Recorder must outlive it and stay in
  // place. It only notes the URL and launches nothing.
  Opener opener() {
    return [this](const std::string& url) { opened.push_back(url); };
  }
};

shell::Url parse(const std::string& text) {
  auto url = shell::Url::parse(text);
  EXPECT_TRUE(url) << text;
  // EXPECT records the failure and goes on, since ASSERT needs a function returning void;
  // about:blank then gives the caller a URL to work with.
  return url ? *url : *shell::Url::parse("about:blank");
}

// Navigation returns only true or false, so the two cancelling outcomes differ just in whether the
// opener was called.
enum class Nav { allow, open_and_cancel, cancel };

struct NavCase {
  std::string url;
  Nav expected;
};
// GoogleTest finds this through the parameter's namespace and prints the URL instead of the
// struct's raw bytes.
void PrintTo(const NavCase& c, std::ostream* os) {
  *os << c.url;
}

class AllowNavigation : public testing::TestWithParam<NavCase> {};

TEST_P(AllowNavigation, Decides) {
  const NavCase& c = GetParam();
  Recorder rec;
  const shell::Url url = parse(c.url);
  const bool allowed = allow_navigation(url, service, rec.opener());
  switch (c.expected) {
    case Nav::allow:
      EXPECT_TRUE(allowed);
      EXPECT_TRUE(rec.opened.empty());
      break;
    case Nav::open_and_cancel:
      EXPECT_FALSE(allowed);
      // The opener gets the parsed form, not the text as typed: a path of "/a b" is opened as
      // "/a%20b".
      EXPECT_EQ(rec.opened, std::vector<std::string>{url.href()});
      break;
    case Nav::cancel:
      EXPECT_FALSE(allowed);
      EXPECT_TRUE(rec.opened.empty());
      break;
  }
}

// The host is compared after parsing. "mu%73ic" decodes to "music", and a backslash counts as a
// slash in https URLs, so "evil.com\@music.telva.test" has the host evil.com. Text before "@" is a
// user name, a final dot makes another host, and 0x7f.1 and 2130706433 are two spellings of the
// same loopback address. A mailto URL has no host, so one at the service's domain still goes to
// the system.
INSTANTIATE_TEST_SUITE_P(
    Table, AllowNavigation,
    testing::Values(
        // The service host stays, whatever the scheme, port, path or case.
        NavCase{"https://music.telva.test/", Nav::allow},
        NavCase{"https://music.telva.test/album/1?x=2#t", Nav::allow},
        NavCase{"http://music.telva.test/", Nav::allow},
        NavCase{"https://music.telva.test:8443/", Nav::allow},
        NavCase{"https://music.telva.test:443/", Nav::allow},
        NavCase{"HTTPS://MUSIC.TELVA.TEST/Path", Nav::allow},
        NavCase{"https://user:pw@music.telva.test/", Nav::allow},
        NavCase{"https://mu%73ic.telva.test/", Nav::allow},
        NavCase{"wss://music.telva.test/socket", Nav::allow},
        NavCase{"https:\\\\music.telva.test\\x", Nav::allow},
        NavCase{"https://ｍｕｓｉｃ.telva.test/", Nav::allow},  // full-width folds to ASCII
        // Local content and what lives inside the page.
        NavCase{"telva://app.invalid/index.html", Nav::allow},
        NavCase{"telva://app.invalid/other", Nav::allow},
        NavCase{"https://app.invalid/", Nav::allow}, NavCase{"about:blank", Nav::allow},
        NavCase{"about:srcdoc", Nav::allow}, NavCase{"data:text/html,<p>x", Nav::allow},
        NavCase{"blob:https://music.telva.test/3b2c-11", Nav::allow},
        NavCase{"telva:opaque", Nav::allow},
        // Other hosts: handed to the system.
        NavCase{"https://example.com/", Nav::open_and_cancel},
        NavCase{"http://example.com/a b", Nav::open_and_cancel},
        NavCase{"https://sub.music.telva.test/", Nav::open_and_cancel},
        NavCase{"https://evilmusic.telva.test/", Nav::open_and_cancel},
        NavCase{"https://music.telva.test./", Nav::open_and_cancel},
        NavCase{"https://music.telva.test.evil.com/", Nav::open_and_cancel},
        NavCase{"https://evil.com@example.com/", Nav::open_and_cancel},
        NavCase{"https://music.telva.test@evil.com/", Nav::open_and_cancel},
        NavCase{"https://evil.com\\@music.telva.test/", Nav::open_and_cancel},
        NavCase{"https://xn--mnchen-3ya.de/", Nav::open_and_cancel},
        NavCase{"https://münchen.de/", Nav::open_and_cancel},
        NavCase{"http://0x7f.1/", Nav::open_and_cancel},
        NavCase{"http://2130706433/", Nav::open_and_cancel},
        NavCase{"http://[::1]:8080/", Nav::open_and_cancel},
        NavCase{"mailto:someone@example.com", Nav::open_and_cancel},
        NavCase{"mailto:someone@music.telva.test", Nav::open_and_cancel},
        NavCase{"tg://resolve?domain=telva", Nav::open_and_cancel},
        NavCase{"TG:resolve", Nav::open_and_cancel},
        // Anything else: nowhere.
        NavCase{"javascript:alert(1)", Nav::cancel}, NavCase{"file:///etc/passwd", Nav::cancel},
        NavCase{"file://music.telva.test/x", Nav::allow},  // host rule comes first
        NavCase{"ftp://example.com/file", Nav::cancel}, NavCase{"ws://example.com/", Nav::cancel},
        NavCase{"wss://example.com/", Nav::cancel}, NavCase{"custom-app://open", Nav::cancel},
        NavCase{"telegram:x", Nav::cancel},
        NavCase{"view-source:https://example.com/", Nav::cancel},
        NavCase{"httpx://example.com/", Nav::cancel}));

// A refusal can come with or without handing the URL to the system, so the opening is stated apart
// from the answer.
struct NewWindowCase {
  std::string url;
  shell::NewWindowResponse expected;
  bool opened;
};
void PrintTo(const NewWindowCase& c, std::ostream* os) {
  *os << c.url;
}

class DecideNewWindow : public testing::TestWithParam<NewWindowCase> {};

TEST_P(DecideNewWindow, Decides) {
  const NewWindowCase& c = GetParam();
  Recorder rec;
  const shell::Url url = parse(c.url);
  EXPECT_EQ(decide_new_window(url, service, rec.opener()), c.expected);
  // The whole list is compared, so a second opening of the same URL fails too.
  if (c.opened)
    EXPECT_EQ(rec.opened, std::vector<std::string>{url.href()});
  else
    EXPECT_TRUE(rec.opened.empty());
}

using R = shell::NewWindowResponse;
// Stricter than navigation for URLs off the service host: about:blank, data:, blob: and the local
// content may load in the page but get no new window, and they are not handed to the system
// either.
INSTANTIATE_TEST_SUITE_P(
    Table, DecideNewWindow,
    testing::Values(NewWindowCase{"https://music.telva.test/popup", R::allow, false},
                    NewWindowCase{"http://music.telva.test:8080/", R::allow, false},
                    NewWindowCase{"https://example.com/", R::deny, true},
                    NewWindowCase{"http://example.com/", R::deny, true},
                    NewWindowCase{"https://music.telva.test./", R::deny, true},
                    // Only the service host itself: a sub-host, or a host that
                    // merely ends with the service's name, is another site.
                    NewWindowCase{"https://sub.music.telva.test/", R::deny, true},
                    NewWindowCase{"https://evilmusic.telva.test/", R::deny, true},
                    NewWindowCase{"https://music.telva.test.evil.com/", R::deny, true},
                    NewWindowCase{"https://music.telva.test@evil.com/", R::deny, true},
                    NewWindowCase{"mailto:a@b.c", R::deny, true},
                    NewWindowCase{"tg://resolve?domain=x", R::deny, true},
                    // No in-window list and no local-content rule here.
                    NewWindowCase{"about:blank", R::deny, false},
                    NewWindowCase{"data:text/html,x", R::deny, false},
                    NewWindowCase{"blob:https://music.telva.test/1", R::deny, false},
                    NewWindowCase{"telva://app.invalid/index.html", R::deny, false},
                    NewWindowCase{"javascript:void(0)", R::deny, false},
                    NewWindowCase{"file:///tmp/x", R::deny, false}));

TEST(NavigationPolicy, SameUrlSameAnswerEveryTime) {
  Recorder rec;
  const shell::Url url = parse("https://example.com/x");
  EXPECT_FALSE(allow_navigation(url, service, rec.opener()));
  EXPECT_FALSE(allow_navigation(url, service, rec.opener()));
  EXPECT_EQ(rec.opened.size(), 2u);  // no de-duplication
}

// The top-level name "invalid" is reserved by standard and is not given out in the public DNS.
TEST(NavigationPolicy, LocalContentNamesAreReserved) {
  // A network server must never be able to answer for the local content.
  EXPECT_TRUE(std::string_view(shell::local_content_host).ends_with(".invalid"));
  // The built URL must parse back to the same scheme and host constants, and the file name gains a
  // leading slash, which is also how the embedded page is keyed among the context's assets.
  auto url = shell::Url::parse(shell::local_content_url("index.html"));
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme(), shell::local_content_scheme);
  EXPECT_EQ(url->host(), shell::local_content_host);
  EXPECT_EQ(url->pathname(), "/index.html");
}

}  // namespace
}  // namespace telva
