#include "shell/gtk/download_name.h"

#include <gtest/gtest.h>

#include <string>

namespace shell {
namespace {

std::string times(std::string_view piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

// Well-formed UTF-8 (no sequence cut short, no stray continuation byte).
bool valid_utf8(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t len = c < 0x80           ? 1
                            : (c >> 5) == 0x6  ? 2
                            : (c >> 4) == 0xE  ? 3
                            : (c >> 3) == 0x1E ? 4
                                               : 0;
    if (len == 0 || i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

TEST(DownloadName, CleanedToOneSafeName) {
  struct Case {
    std::string suggested;
    std::string want;
  };
  const Case cases[] = {
      {"report.pdf", "report.pdf"},
      {"../../etc/passwd", "_.._etc_passwd"},
      {"..\\..\\boot.ini", "_.._boot.ini"},
      {".bashrc", "bashrc"},
      {"...", "download"},
      {"", "download"},
      {" . x.txt ", "x.txt"},
      {"a\nb\tc\x01\x7f.txt", "abc.txt"},
      {"\xd0\xbf\xd0\xb5\xd1\x81\xd0\xbd\xd1\x8f.mp3",
       "\xd0\xbf\xd0\xb5\xd1\x81\xd0\xbd\xd1\x8f.mp3"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(clean_download_name(c.suggested, file_name_max_bytes), c.want) << c.suggested;
}

TEST(DownloadName, LongNamesKeepTheirExtensionAndWholeCharacters) {
  const std::string ya = "\xd1\x8f";            // two bytes
  const std::string note = "\xf0\x9f\x8e\xb5";  // four bytes
  struct Case {
    const char* what;
    std::string suggested;
    std::size_t max;
    std::string want;
  };
  const Case cases[] = {
      {"fits", times("l", 226) + ".pdf", 230, times("l", 226) + ".pdf"},
      {"one byte a letter", times("l", 296) + ".pdf", 230, times("l", 226) + ".pdf"},
      {"two bytes a letter, even room", times(ya, 296) + ".pdf", 230, times(ya, 113) + ".pdf"},
      {"two bytes a letter, odd room", times(ya, 296) + ".pdf", 231, times(ya, 113) + ".pdf"},
      {"four bytes a letter", times(note, 100) + ".mp3", 230, times(note, 56) + ".mp3"},
      {"no extension", "x" + times(ya, 150), 200, "x" + times(ya, 99)},
      {"last extension of two", times("a", 300) + ".tar.gz", 230, times("a", 227) + ".gz"},
      {"words after a dot are no extension", times("a", 100) + ". and so on" + times("b", 200), 230,
       times("a", 100) + ". and so on" + times("b", 119)},
      {"an ending too long to be a type", times("a", 300) + ".abcdefghijklmnopq", 230,
       times("a", 230)},
      {"no space or dot left before the extension",
       times("a", 225) + " ." + times("b", 50) + ".pdf", 231, times("a", 225) + ".pdf"},
      {"room for the extension only", times("a", 50) + ".pdf", 4, "aaaa"},
  };
  for (const Case& c : cases) {
    const std::string got = clean_download_name(c.suggested, c.max);
    EXPECT_EQ(got, c.want) << c.what;
    EXPECT_LE(got.size(), c.max) << c.what;
    EXPECT_TRUE(valid_utf8(got)) << c.what;
  }
}

TEST(DownloadName, EveryAlternativeStaysWithinTheRoomLeft) {
  const std::size_t max = file_name_max_bytes - numbering_room;
  for (const std::string& suggested : {times("l", 300) + ".pdf", times("\xd1\x8f", 300) + ".pdf",
                                       times("l", 300), std::string("short.txt")}) {
    const std::string name = clean_download_name(suggested, max);
    for (int n : {0, 1, 10, max_alternatives - 1}) {
      const std::string alt = numbered_name(name, n);
      EXPECT_LE(alt.size(), file_name_max_bytes) << alt;
      EXPECT_TRUE(valid_utf8(alt)) << alt;
      if (suggested.ends_with(".pdf")) {
        EXPECT_TRUE(alt.ends_with(".pdf")) << alt;
      }
    }
  }
}

TEST(DownloadName, Numbered) {
  EXPECT_EQ(numbered_name("a.txt", 0), "a.txt");
  EXPECT_EQ(numbered_name("a.txt", 1), "a (1).txt");
  EXPECT_EQ(numbered_name("a.b.txt", 2), "a.b (2).txt");
  EXPECT_EQ(numbered_name("README", 3), "README (3)");
  EXPECT_EQ(numbered_name("download", 1), "download (1)");
  EXPECT_EQ(numbered_name("a.txt", max_alternatives - 1).size(),
            std::string("a.txt").size() + numbering_room);
}

TEST(DownloadName, ArrivedWhole) {
  struct Case {
    std::uint64_t received, declared;
    bool encoded, want;
  };
  const Case cases[] = {
      {200008, 200008, false, true},
      {2000, 200008, false, false},  // the connection closed early
      {200007, 200008, false, false},
      {0, 10, false, false},
      {2000, 0, false, true},  // no length declared: nothing to go by
      {0, 0, false, true},
      {5000, 5023, true, true},  // gzip of random bytes: decoded is smaller
      {9000, 5023, true, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(arrived_whole(c.received, c.declared, c.encoded), c.want)
        << c.received << " of " << c.declared << (c.encoded ? " encoded" : "");
}

}  // namespace
}  // namespace shell
