// Behaviour of url::Url that the web-platform-tests data covers thinly:
// host presence, scheme case, origins, failure reasons, U+0000 and the
// offsets behind the component views.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "url/url.h"

namespace {

using namespace std::string_view_literals;
using url::Url;

// Checks url::Url and domain_to_ascii() mostly with tables of inputs and expected results. Inputs
// that should parse usually go through must_parse(), which records a failure and returns a default
// Url, so the remaining rows still run. Tests of refused input call Url::parse directly, because
// they need the error. The tests for relative input and for copies compare several Url objects
// that must agree.
Url must_parse(std::string_view input, std::string_view base = {}) {
  auto r = base.empty() ? Url::parse(input) : Url::parse(input, base);
  // EXPECT is needed because gtest's ASSERT macros return without a value, which a function
  // returning Url cannot do.
  EXPECT_TRUE(r.ok()) << input << ": " << (r.ok() ? "" : r.error().message);
  return r.ok() ? *r : Url();
}

// nullopt means the URL has no host at all; "" means a host that is present but empty.
struct HostCase {
  std::string_view input;
  std::optional<std::string_view> host;
};

TEST(UrlHost, PresentAbsentOrEmpty) {
  // In "0x7f.1" the first number is 127 and the last fills the remaining three bytes, giving
  // 127.0.0.1. The literal with \xBC is split because a hex escape takes in every hex digit after
  // it, and the "c" of "cher" is one.
  const HostCase cases[] = {
      {"file:///x", ""},
      {"file://localhost/x", ""},
      {"file://server/share", "server"},
      {"about:blank", std::nullopt},
      {"data:text/plain,hi", std::nullopt},
      {"blob:https://example.com/uuid", std::nullopt},
      {"mailto:someone@example.com", std::nullopt},
      {"tg:resolve?domain=x", std::nullopt},
      {"sc:/path", std::nullopt},
      {"sc://", ""},
      {"sc://Host/", "Host"},                        // opaque hosts keep their case
      {"https://EXAMPLE.com:8443/", "example.com"},  // the port is not part of the host
      {"https://user:pw@example.com/", "example.com"},
      {"http://[0:0::1]/", "[::1]"},
      {"http://0x7f.1/", "127.0.0.1"},
      {"https://B\xC3\xBC"
       "cher.example/",
       "xn--bcher-kva.example"},
      {"https://service.telva.invalid/", "service.telva.invalid"},
  };
  for (const auto& c : cases) {
    const Url u = must_parse(c.input);
    EXPECT_EQ(u.host(), c.host) << c.input;
    // hostname() cannot show the difference between absent and empty, so both are expected as "".
    EXPECT_EQ(u.hostname(), c.host.value_or("")) << c.input;
  }
}

TEST(UrlScheme, LowerCasedWithoutColon) {
  // Digits, "+", "-" and "." are allowed after the first letter, and only letters change case.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"HTTPS://example.com/", "https"},
      {"Web+Demo.1-x:stuff", "web+demo.1-x"},
      {"FiLe:///C:/x", "file"},
      {"TG:resolve", "tg"},
  };
  for (const auto& [input, scheme] : cases) {
    const Url u = must_parse(input);
    EXPECT_EQ(u.scheme(), scheme) << input;
    EXPECT_EQ(u.protocol(), std::string(scheme) + ":") << input;
  }
}

TEST(UrlOrigin, SpecialOpaqueAndBlob) {
  // A scheme's default port is left out, 443 for https and 80 for http, while 8443 stays. A blob
  // URL takes the origin of the URL inside it only when that one is http or https, so an inner
  // ftp, file or blob URL gives "null".
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"https://service.telva.invalid/", "https://service.telva.invalid"},
      {"https://service.telva.invalid:443/a?b#c", "https://service.telva.invalid"},
      {"https://service.telva.invalid:8443/", "https://service.telva.invalid:8443"},
      {"http://u:p@Example.COM:80/", "http://example.com"},
      {"ws://h:81/", "ws://h:81"},
      {"ftp://h/", "ftp://h"},
      {"file:///etc/passwd", "null"},
      {"sc://host/", "null"},
      {"about:blank", "null"},
      {"data:,x", "null"},
      {"blob:https://service.telva.invalid/1234", "https://service.telva.invalid"},
      {"blob:http://h:8080/x", "http://h:8080"},
      {"blob:file:///x", "null"},
      {"blob:blob:https://h/", "null"},
      {"blob:ftp://h/", "null"},
      {"blob:not a url", "null"},
  };
  for (const auto& [input, origin] : cases) EXPECT_EQ(must_parse(input).origin(), origin) << input;
}

TEST(UrlFailure, CarriesAReason) {
  // Several rows sit just past a limit: 0x100000000 is 2^32, one more than an IPv4 address can
  // hold, 65536 is one above the highest port, and the long IPv6 address has nine groups instead
  // of eight. "no-scheme" and "//host/path" fail because no base is given. In "ex%41mple%zz.com"
  // the %41 decodes to a letter, but %zz leaves a "%", which a host may not contain.
  const std::string_view cases[] = {
      "",
      "   ",
      "no-scheme",
      "//host/path",
      "http://",
      "http://user@/",
      "https://exa mple.com/",
      "https://ex%41mple%zz.com/",
      "http://[::1/",
      "http://[1:2:3:4:5:6:7:8:9]/",
      "http://1.2.3.256/",
      "http://0x100000000/",
      "http://example.com:65536/",
      "http://example.com:8o/",
      "https://\xE2\x80\x8D.example/",  // joiner
      "https://\xFF\xFE/",              // not UTF-8
      "https://a\0b/"sv,
      "sc://a b/",
  };
  for (std::string_view input : cases) {
    auto r = Url::parse(input);
    // The message is built only when the assertion fails, that is when the parse succeeded, so
    // r->href() has a value to read.
    ASSERT_FALSE(r.ok()) << input << " parsed as " << r->href();
    EXPECT_FALSE(r.error().message.empty()) << input;
  }
}

TEST(UrlFailure, BadBaseTextIsReported) {
  auto r = Url::parse("/path", "not a url");
  ASSERT_FALSE(r.ok());
  // The reason must mention the base, so that a bad base can be told from a bad input.
  EXPECT_NE(r.error().message.find("base"), std::string::npos) << r.error().message;
}

// U+0000 is an ordinary code point for the parser: stripped at the ends,
// encoded inside, forbidden in hosts. A C-string cut would change all of these.
TEST(UrlNul, HandledAsACodePoint) {
  // The sv suffix takes the length from the literal; without it the view would end at the first
  // NUL. An octal digit right after \0 would join the escape, so the following character must not
  // be 0 to 7.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"\0https://h/\0"sv, "https://h/"},
      {"https://h/a\0b"sv, "https://h/a%00b"},
      {"https://h/?q=\0x"sv, "https://h/?q=%00x"},
      {"https://h/#\0x"sv, "https://h/#%00x"},
      {"sc:a\0b"sv, "sc:a%00b"},
      {"https://u\0:p\0@h/"sv, "https://u%00:p%00@h/"},
  };
  for (const auto& [input, href] : cases) EXPECT_EQ(must_parse(input).href(), href);
  // Both kinds of host are tried: a domain under https and an opaque host under sc.
  EXPECT_FALSE(Url::parse("https://h\0st/"sv).ok());
  EXPECT_FALSE(Url::parse("sc://h\0st/"sv).ok());
}

// Every getter is a view into href(); check that the offsets line up for
// each combination of optional parts.
TEST(UrlComponents, ViewsOfTheSerialisation) {
  struct Case {
    std::string_view input, username, password, hostname, port, pathname, search, hash;
  };
  // "?#" leaves both marks in href(), yet search() and hash() are empty. For "sc:/.//p" the path
  // is "//p"; the "/." before it keeps the serialisation from being read as a host named p. "C|"
  // becomes "C:", and ".." removes x but not the drive.
  const Case cases[] = {
      {"https://u:p@h:1/p?q#f", "u", "p", "h", "1", "/p", "?q", "#f"},
      {"https://u@h/", "u", "", "h", "", "/", "", ""},
      {"https://:p@h/", "", "p", "h", "", "/", "", ""},
      {"https://h/p?#", "", "", "h", "", "/p", "", ""},
      {"https://h?q", "", "", "h", "", "/", "?q", ""},
      {"sc:opaque?q#f", "", "", "", "", "opaque", "?q", "#f"},
      {"sc:/.//p", "", "", "", "", "//p", "", ""},
      {"sc://h:0", "", "", "h", "0", "", "", ""},
      {"file:///C|/x/../y", "", "", "", "", "/C:/y", "", ""},
  };
  for (const Case& c : cases) {
    const Url u = must_parse(c.input);
    EXPECT_EQ(u.username(), c.username) << c.input;
    EXPECT_EQ(u.password(), c.password) << c.input;
    EXPECT_EQ(u.hostname(), c.hostname) << c.input;
    EXPECT_EQ(u.port(), c.port) << c.input;
    EXPECT_EQ(u.pathname(), c.pathname) << c.input;
    EXPECT_EQ(u.search(), c.search) << c.input;
    EXPECT_EQ(u.hash(), c.hash) << c.input;
  }
  // The path getter hides the "/." prefix, so href() is checked on its own.
  EXPECT_EQ(must_parse("sc:/.//p").href(), "sc:/.//p");
  EXPECT_TRUE(must_parse("sc:opaque").has_opaque_path());
  EXPECT_FALSE(must_parse("sc:/x").has_opaque_path());
}

TEST(UrlRelative, BaseObjectAndBaseTextAgree) {
  const std::string_view base_text = "https://music.example.com/album/12/?a#b";
  const Url base = must_parse(base_text);
  // An empty input keeps the base's query but drops its fragment. "../13" climbs from /album/12/
  // to /album/. "https:rel" shares the base's scheme and is resolved against it, while "http:rel"
  // has another scheme and starts afresh with rel as the host.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "https://music.example.com/album/12/?a"},
      {"#t=30", "https://music.example.com/album/12/?a#t=30"},
      {"?track=4", "https://music.example.com/album/12/?track=4"},
      {"../13", "https://music.example.com/album/13"},
      {"/x/./y/../z", "https://music.example.com/x/z"},
      {"//other.example/", "https://other.example/"},
      {"https:rel", "https://music.example.com/album/12/rel"},
      {"http:rel", "http://rel/"},
      {"tg:resolve?domain=x", "tg:resolve?domain=x"},
  };
  for (const auto& [input, href] : cases) {
    auto a = Url::parse(input, &base);
    auto b = Url::parse(input, base_text);
    ASSERT_TRUE(a.ok() && b.ok()) << input;
    EXPECT_EQ(a->href(), href) << input;
    // Equal hrefs are not enough: the two results must also compare equal as objects.
    EXPECT_EQ(*a, *b) << input;
  }
}

TEST(UrlCopy, ComponentsSurviveCopyAndMove) {
  Url original = must_parse("https://u:p@h:8/p?q#f");
  const Url copy = original;
  const Url moved = std::move(original);
  // The getters read parts of the href by offset, so text and offsets must travel together.
  // original is not read after the move.
  for (const Url* u : {&copy, &moved}) {
    EXPECT_EQ(u->href(), "https://u:p@h:8/p?q#f");
    EXPECT_EQ(u->host(), "h");
    EXPECT_EQ(u->port(), "8");
    EXPECT_EQ(u->hash(), "#f");
  }
}

TEST(DomainToAscii, StrictChecksLengthsAndStd3) {
  // lax and strict hold the result for each mode, with nullopt where the call must fail.
  struct Case {
    std::string input;
    std::optional<std::string> lax, strict;
  };
  // One character more than the 63 a DNS label may have.
  const std::string long_label(64, 'a');
  // The length, underscore and empty-label rows are refused only in strict mode. The joiner, the
  // "%" and the empty input fail in both modes.
  const Case cases[] = {
      {"Example.COM", "example.com", "example.com"},
      {"b\xC3\xBC"
       "cher.de",
       "xn--bcher-kva.de", "xn--bcher-kva.de"},
      {"a_b.example", "a_b.example", std::nullopt},  // "_" is not a letter, digit or hyphen
      {long_label + ".example", long_label + ".example", std::nullopt},
      {"a..b", "a..b", std::nullopt},
      {"\xE2\x80\x8D.example", std::nullopt, std::nullopt},
      {"a%b", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    for (bool strict : {false, true}) {
      const auto want = strict ? c.strict : c.lax;
      auto got = url::domain_to_ascii(c.input, strict);
      if (want) {
        ASSERT_TRUE(got.ok()) << c.input << " strict=" << strict << ": " << got.error().message;
        EXPECT_EQ(*got, *want) << c.input;
      } else {
        // *got is read only if the expectation fails, when there is a result to show.
        EXPECT_FALSE(got.ok()) << c.input << " strict=" << strict << " gave " << *got;
      }
    }
  }
}

}  // namespace
