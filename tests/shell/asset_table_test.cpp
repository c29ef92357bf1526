// The asset table as the program gets it: the generated, compressed table.
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "shell/context.h"
#include "src/generated.h"

namespace {

std::string read_source(const char* relative) {
  std::ifstream in(std::string(TELVA_SOURCE_DIR) + "/" + relative, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> compress(std::string_view text) {
  std::size_t size = BrotliEncoderMaxCompressedSize(text.size());
  std::vector<uint8_t> out(size);
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                                    text.size(), reinterpret_cast<const uint8_t*>(text.data()),
                                    &size, out.data()));
  out.resize(size);
  return out;
}

TEST(AssetTable, HoldsTheSplashPageCompressed) {
  const shell::AssetTable table(telva::generated::assets());
  const std::string page = read_source("splash/index.html");
  ASSERT_FALSE(page.empty());

  ASSERT_EQ(table.entries().size(), 1u);
  const shell::Asset& entry = table.entries()[0];
  EXPECT_EQ(entry.key, "/index.html");
  EXPECT_EQ(entry.expanded_size, page.size());
  EXPECT_LT(entry.compressed.size(), entry.expanded_size);

  std::optional<std::string> got = table.get("/index.html");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, page);
}

TEST(AssetTable, KeysMatchExactly) {
  const shell::AssetTable table(telva::generated::assets());
  for (std::string_view key : {"/index.html ", "/INDEX.HTML", "index.html", "/index.htm", "", "/",
                               "/index.html/", "//index.html", "/./index.html"}) {
    EXPECT_FALSE(table.get(key).has_value()) << '"' << key << '"';
  }
  // A key with an embedded NUL must not match its prefix.
  EXPECT_FALSE(table.get(std::string_view("/index.html\0x", 13)).has_value());
  EXPECT_FALSE(shell::AssetTable().get("/index.html").has_value());
}

TEST(AssetTable, DamagedEntriesYieldNothing) {
  const std::string text = "<!doctype html><p>some page text, some page text</p>\n";
  const std::vector<uint8_t> good = compress(text);
  ASSERT_GT(good.size(), 2u);

  struct Case {
    const char* what;
    std::vector<uint8_t> stream;
    std::size_t expanded_size;
  };
  std::vector<uint8_t> truncated(good.begin(), good.end() - 1);
  std::vector<uint8_t> trailing = good;
  trailing.push_back(0);
  const Case cases[] = {
      {"truncated stream", truncated, text.size()},
      {"bytes after the stream", trailing, text.size()},
      {"size one too large", good, text.size() + 1},
      {"size one too small", good, text.size() - 1},
      {"size zero", good, 0},
      {"empty stream", {}, text.size()},
      {"not brotli at all", {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, text.size()},
      {"plain text", std::vector<uint8_t>(text.begin(), text.end()), text.size()},
  };
  for (const Case& c : cases) {
    // Exact-size heap copies, so a read past the end is caught by the sanitizer build.
    const std::vector<uint8_t> stream = c.stream;
    const shell::Asset asset{"/a", stream, c.expanded_size};
    EXPECT_FALSE(shell::AssetTable({&asset, 1}).get("/a").has_value()) << c.what;
  }

  const shell::Asset sound{"/a", good, text.size()};
  EXPECT_EQ(shell::AssetTable({&sound, 1}).get("/a"), text);
}

// The form a build without a brotli decoder embeds: the bytes as they are.
TEST(AssetTable, PlainEntriesServeTheirBytesWhenTheSizeAgrees) {
  const std::string text = "<!doctype html><p>plain</p>";
  const std::vector<uint8_t> bytes(text.begin(), text.end());
  const std::vector<uint8_t> none;
  struct Case {
    const char* what;
    const std::vector<uint8_t>& stored;
    std::size_t expanded_size;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"as stored", bytes, text.size(), text},
      {"empty file", none, 0, std::string()},
      {"size one too large", bytes, text.size() + 1, std::nullopt},
      {"size one too small", bytes, text.size() - 1, std::nullopt},
  };
  for (const Case& c : cases) {
    const shell::Asset asset{"/a", c.stored, c.expanded_size, shell::AssetEncoding::identity};
    EXPECT_EQ(shell::AssetTable({&asset, 1}).get("/a"), c.expected) << c.what;
  }
}

TEST(AssetTable, EmptyFileAndSeveralEntries) {
  const std::vector<uint8_t> empty = compress("");
  const std::vector<uint8_t> one = compress("first");
  const std::vector<uint8_t> two = compress("second");
  const shell::Asset assets[] = {{"/empty", empty, 0}, {"/a/one", one, 5}, {"/a/two", two, 6}};
  const shell::AssetTable table(assets);
  EXPECT_EQ(table.get("/empty"), std::string());
  EXPECT_EQ(table.get("/a/one"), "first");
  EXPECT_EQ(table.get("/a/two"), "second");
  EXPECT_FALSE(table.get("/a").has_value());
}

}  // namespace
