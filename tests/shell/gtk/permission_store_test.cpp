/*
 * Checks the text form of permission answers and the in-memory store against each other, with no
 * file on disk. Entries go through serialise_permissions to text and back through
 * parse_permissions, whose result carries the entries, a count of skipped lines and whether the
 * header was recognised. Parsed entries can seed a PermissionStore, and the store's entries can be
 * written out again, so the tests compare exact text and exact entry order.
 */
#include "shell/gtk/permission_store.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

using A = PermissionAnswer;
constexpr const char* service = "https://service.test";

TEST(PermissionStore, ReadsWhatItWrites) {
  // The last entry differs from the first in port as well as kind, so the port has to survive the
  // trip as part of the origin.
  const std::vector<PermissionEntry> entries = {
      {service, "notifications", A::allow},
      {service, "geolocation", A::deny},
      {"https://service.test:8443", "camera", A::allow},
  };
  const std::string text = serialise_permissions(entries);
  EXPECT_EQ(text,
            "telva-permissions 1\n"
            "allow notifications https://service.test\n"
            "deny geolocation https://service.test\n"
            "allow camera https://service.test:8443\n");
  ParsedPermissions back = parse_permissions(text);
  EXPECT_TRUE(back.recognised);
  EXPECT_EQ(back.skipped, 0u);
  EXPECT_EQ(back.entries, entries);
}

TEST(PermissionStore, FilesItCannotFullyRead) {
  struct Case {
    const char* name;
    std::string text;
    bool recognised;
    std::vector<PermissionEntry> entries;
    // Counts refused lines below a recognised header. It stays 0 when the header itself is
    // refused, even if a well-formed line follows, and an empty line adds nothing: the "broken
    // lines" case has four bad lines plus an empty one and expects 4.
    std::size_t skipped;
  };
  const PermissionEntry allow_n{service, "notifications", A::allow};
  // The binary case gives its length, 3, because the literal starts with a NUL and would otherwise
  // become an empty string, repeating the first case.
  const Case cases[] = {
      {"empty", "", false, {}, 0},
      {"header cut off", "telva-permiss", false, {}, 0},
      {"header without its newline", "telva-permissions 1", false, {}, 0},
      {"another format",
       "telva-permissions 2\nallow notifications https://service.test\n",
       false,
       {},
       0},
      {"binary", std::string("\0\xff\n", 3), false, {}, 0},
      {"header only", "telva-permissions 1\n", true, {}, 0},
      // A write cut off in its last line: the whole lines count, the rest not.
      {"last line cut off",
       "telva-permissions 1\nallow notifications https://service.test\ndeny ge",
       true,
       {allow_n},
       1},
      {"last line without its newline",
       "telva-permissions 1\nallow notifications https://service.test\ndeny geolocation "
       "https://service.test",
       true,
       {allow_n},
       1},
      {"broken lines among good ones",
       "telva-permissions 1\nmaybe notifications https://service.test\nallow notifications\n"
       "allow  notifications https://service.test\nallow notifications https://a b\n"
       "allow notifications https://service.test\n\n",
       true,
       {allow_n},
       4},
      {"control characters",
       "telva-permissions 1\nallow noti\x01"
       "fications https://service.test\n",
       true,
       {},
       1},
      {"a later line wins",
       "telva-permissions 1\ndeny notifications https://service.test\n"
       "allow notifications https://service.test\n",
       true,
       {allow_n},
       0},
  };
  for (const Case& c : cases) {
    ParsedPermissions got = parse_permissions(c.text);
    EXPECT_EQ(got.recognised, c.recognised) << c.name;
    EXPECT_EQ(got.entries, c.entries) << c.name;
    EXPECT_EQ(got.skipped, c.skipped) << c.name;
  }
}

// A kind from a later version is kept through a rewrite, and answers no
// question of this one.
TEST(PermissionStore, UnknownKindIsKeptAndMatchesNothingElse) {
  ParsedPermissions parsed = parse_permissions(
      "telva-permissions 1\nallow idle-detection https://service.test\n"
      "deny notifications https://service.test\n");
  PermissionStore store(parsed.entries);
  EXPECT_EQ(store.find(service, "idle-detection"), A::allow);
  EXPECT_EQ(store.find(service, "notifications"), A::deny);
  // No stored answer is nullopt, which is distinct from a stored deny.
  EXPECT_EQ(store.find(service, "geolocation"), std::nullopt);
  // A new pair goes after the existing ones, so the text below keeps the parsed order and ends
  // with geolocation.
  ASSERT_TRUE(store.set(service, "geolocation", A::allow));
  EXPECT_EQ(serialise_permissions(store.entries()),
            "telva-permissions 1\nallow idle-detection https://service.test\n"
            "deny notifications https://service.test\nallow geolocation https://service.test\n");
}

TEST(PermissionStore, AnswersPerOriginAndKind) {
  PermissionStore store;
  EXPECT_TRUE(store.set(service, "notifications", A::allow));
  EXPECT_TRUE(store.set(service, "notifications", A::deny));  // the user changed their mind
  EXPECT_TRUE(store.set("https://other.test", "notifications", A::allow));
  EXPECT_EQ(store.find(service, "notifications"), A::deny);
  EXPECT_EQ(store.find("https://other.test", "notifications"), A::allow);
  // The scheme counts too: an answer for https says nothing about http on the same host.
  EXPECT_EQ(store.find("http://service.test", "notifications"), std::nullopt);
  // Three calls leave two entries, since the second replaced the first one's answer.
  EXPECT_EQ(store.entries().size(), 2u);
  // What a line could not hold is refused, so the file always reads back.
  for (const char* bad : {"", "https://a b", "https://a\nallow camera https://evil.test", "x\ty"}) {
    // Each bad string is tried as origin and then as kind. The one with a newline would otherwise
    // be written as two lines, the second reading as an answer for another origin.
    EXPECT_FALSE(store.set(bad, "camera", A::allow)) << bad;
    EXPECT_FALSE(store.set(service, bad, A::allow)) << bad;
  }
  EXPECT_EQ(store.entries().size(), 2u);
  EXPECT_EQ(parse_permissions(serialise_permissions(store.entries())).entries, store.entries());
}

}  // namespace
}  // namespace shell
