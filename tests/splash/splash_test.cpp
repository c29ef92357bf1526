// The splash page's source: what the window shows before the service.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>

namespace {

// Binary mode keeps the line endings as stored, which the check of the first line depends on. A
// file that cannot be opened gives an empty string.
std::string read_page() {
  std::ifstream in(TELVA_SOURCE_DIR "/splash/index.html", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Walks from lead byte to lead byte and checks that the right number of continuation bytes follows
// each. Empty text passes.
bool valid_utf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = s[i];
    // n is the number of continuation bytes the lead byte calls for: 0xD0 >> 5 is 6, so one; 0xE2
    // >> 4 is 0xE, so two. A continuation byte in lead position, or 0xF8 and above, gives -1.
    int n = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xe ? 2 : (c >> 3) == 0x1e ? 3 : -1;
    // C0 and C1 could only start overlong forms. The last test finds a sequence cut off by the end
    // and keeps s[i + k] below in range: with size 1 and n = 1, 0 + 1 >= 1 fails the text.
    if (n < 0 || (n == 1 && c < 0xc2) || (n > 0 && i + n >= s.size())) return false;
    for (int k = 1; k <= n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80) return false;
    }
    i += n + 1;
  }
  return true;
}

std::size_t count(const std::string& s, const std::string& what) {
  std::size_t n = 0;
  // The search moves on by one character, so overlapping matches count: "...." holds "..." twice.
  for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

TEST(SplashPage, HasTheFixedTextsInOrder) {
  const std::string page = read_page();
  ASSERT_FALSE(page.empty());
  EXPECT_TRUE(valid_utf8(page));
  EXPECT_NE(page.substr(0, 3), "\xef\xbb\xbf") << "no byte-order mark";
  // rfind from position 0 can match only at the very start, so this is a prefix test.
  EXPECT_EQ(page.rfind("<!doctype html>\n", 0), 0u);

  const std::string in_order[] = {
      "<html lang=\"ru\">",
      "<meta charset=\"utf-8\">",
      "<title>TELVA</title>",
      "<style>",
      "</style>",
      "<body>",
      "<div class=\"logo\">TELVA</div>",
      "<div class=\"note\" id=\"note\">Подключаемся к серверу\u2026</div>",
      "<script>",
      "</script>",
      "</body>",
  };
  std::size_t at = 0;
  for (const std::string& part : in_order) {
    // Each search starts where the previous part ended, so a part that is present but out of order
    // is not found.
    const std::size_t found = page.find(part, at);
    // Stopping here matters: adding a length to npos would wrap round and restart the search near
    // the beginning.
    ASSERT_NE(found, std::string::npos) << part;
    at = found + part.size();
  }
  EXPECT_EQ(count(page, "..."), 0u) << "the ellipsis is U+2026";
  // The tag is left open so that one with attributes is counted too.
  EXPECT_EQ(count(page, "<style"), 1u);
  EXPECT_EQ(count(page, "<script"), 1u);
}

TEST(SplashPage, LoadsNothing) {
  const std::string page = read_page();
  // These are matched against the raw page, so one in a comment or in visible text fails as well.
  for (const char* reference :
       {"src=", "href=", "url(", "@import", "http:", "https:", "fetch(", "XMLHttpRequest",
        "WebSocket", "Storage", "<link", "<img", "<iframe", "import("}) {
    EXPECT_EQ(count(page, reference), 0u) << reference;
  }
}

TEST(SplashPage, StyleAndTimer) {
  const std::string page = read_page();
  // The properties whose loss would change what the user sees.
  for (const char* rule :
       {"background: #0a0a0a", "color: #e8edf1", "overflow: hidden", "user-select: none",
        "-webkit-user-select: none", "gap: 18px", "animation: breathe 1.6s ease-in-out infinite",
        "color: #8a96a0", "transition: opacity 0.4s", ".note.on { opacity: 1; }",
        "@keyframes breathe"}) {
    // The match is on exact text, so a change of spacing in a rule fails even where the style
    // means the same.
    EXPECT_NE(page.find(rule), std::string::npos) << rule;
  }
  // One timer of 2500 ms that shows the caption.
  EXPECT_EQ(count(page, "setTimeout("), 1u);
  EXPECT_EQ(count(page, "setInterval("), 0u);
  // The count above allows one timer; this ties it to its effect. Only the white space around the
  // statement may vary, while the quotes, the names and the delay must match exactly.
  EXPECT_TRUE(std::regex_search(
      page,
      std::regex(
          R"(setTimeout\(\(\) => \{\s*document\.getElementById\("note"\)\.classList\.add\("on"\);\s*\}, 2500\);)")));
}

}  // namespace
