/*
 * Pins down how a suggested download name is cleaned, shortened and numbered.
 */
#include "shell/download_name.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

TEST(DownloadName, CleanedToOneSafeName) {
  struct Case {
    std::string suggested;
    std::string want;
  };
  // In "../../etc/passwd" the slashes become underscores and the leading dots go, which leaves
  // "_.._etc_passwd". A name with nothing left becomes "download".
  const Case cases[] = {
      {"report.pdf", "report.pdf"},
      {"../../etc/passwd", "_.._etc_passwd"},
      {"..\\..\\boot.ini", "_.._boot.ini"},
      {".bashrc", "bashrc"},
      {"...", "download"},
      {"", "download"},
      {" . x.txt ", "x.txt"},
      {"a\nb\tc\x01\x7f.txt", "abc.txt"},
      {"\xd0\xbf\xd0\xb5\xd1\x81\xd0\xbd\xd1\x8f.mp3", "\xd0\xbf\xd0\xb5\xd1\x81\xd0\xbd\xd1\x8f.mp3"},
  };
  for (const Case& c : cases) EXPECT_EQ(clean_download_name(c.suggested), c.want) << c.suggested;
}

TEST(DownloadName, LongNamesCutAtACharacterBoundary) {
  std::string name;
  for (int i = 0; i < 150; ++i) name += "\xd1\x8f";  // 300 bytes of two-byte letters
  const std::string out = clean_download_name(name);
  EXPECT_EQ(out.size(), 200u);
  EXPECT_EQ(out, name.substr(0, 200));
  // The extra byte moves each letter to an odd offset, so the result stops at 1 + 99 * 2 = 199
  // bytes.
  const std::string odd = "x" + name;  // the cut would split a letter
  EXPECT_EQ(clean_download_name(odd).size(), 199u);
}

// The number goes before the last dot, or at the end without one; 0 leaves the name alone.
TEST(DownloadName, Numbered) {
  EXPECT_EQ(numbered_name("a.txt", 0), "a.txt");
  EXPECT_EQ(numbered_name("a.txt", 1), "a (1).txt");
  EXPECT_EQ(numbered_name("a.b.txt", 2), "a.b (2).txt");
  EXPECT_EQ(numbered_name("README", 3), "README (3)");
  EXPECT_EQ(numbered_name("download", 1), "download (1)");
}

}  // namespace
}  // namespace shell
