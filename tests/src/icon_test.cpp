// The default window icon as compiled in, against icons/icon.ico read here.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "src/generated.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A file that cannot be opened gives an empty vector, which the size check in the test then
// reports.
Bytes read_icon_file() {
  std::ifstream in(TELVA_SOURCE_DIR "/icons/icon.ico", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads n bytes, at most four, lowest byte first: the bytes 0x01 0x02 give 0x02, then 0x0201. A
// position past the end makes at() throw.
uint32_t le(const Bytes& b, std::size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | b.at(at + i);
  return v;
}

struct Pixel {
  uint8_t r, g, b, a;
};

// Rows run from the top, four bytes a pixel: in a 32-wide icon (16, 1) starts at byte (32 + 16) *
// 4 = 192. Nothing checks the range here, so the caller must have asserted the buffer's size.
Pixel pixel(const shell::Icon& icon, uint32_t x, uint32_t y) {
  const uint8_t* p = icon.rgba.data() + (y * icon.width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

TEST(DefaultIcon, IsThirtyTwoSquareRgba) {
  const shell::Icon icon = telva::generated::default_icon();
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  ASSERT_EQ(icon.rgba.size(), 4096u);

  // Rounded square: transparent corners, opaque near-black ground.
  for (auto [x, y] : {std::pair{0u, 0u}, {31u, 0u}, {0u, 31u}, {31u, 31u}}) {
    EXPECT_EQ(pixel(icon, x, y).a, 0) << x << "," << y;
  }
  for (auto [x, y] : {std::pair{16u, 1u}, {16u, 30u}, {1u, 16u}, {30u, 16u}}) {
    const Pixel p = pixel(icon, x, y);
    EXPECT_EQ(p.a, 255) << x << "," << y;
    EXPECT_LT(p.r + p.g + p.b, 3 * 40) << x << "," << y;
  }
  // The middle bar: pink towards its foot, orange towards its top.
  const Pixel foot = pixel(icon, 16, 23), top = pixel(icon, 16, 7);
  EXPECT_EQ(foot.a, 255);
  EXPECT_EQ(top.a, 255);
  EXPECT_GT(foot.r, 200);
  EXPECT_GT(top.r, 200);
  EXPECT_GT(foot.b, top.b);  // pink carries blue
  EXPECT_GT(top.g, foot.g);  // orange carries green
}

TEST(DefaultIcon, IsTheFirstImageOfTheIconFile) {
  const Bytes ico = read_icon_file();
  // A 6-byte header, then six directory entries of 16 bytes: 102 bytes that the reads below rely
  // on.
  ASSERT_GE(ico.size(), 6u + 6 * 16);
  ASSERT_EQ(le(ico, 2, 2), 1u);
  ASSERT_EQ(le(ico, 4, 2), 6u);
  // Six 32-bit images in this order; 0 in the directory stands for 256.
  const uint32_t sides[] = {32, 16, 24, 48, 64, 0};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(ico.at(6 + 16 * i), sides[i]) << i;
    EXPECT_EQ(ico.at(7 + 16 * i), sides[i]) << i;
    EXPECT_EQ(le(ico, 6 + 16 * i + 6, 2), 32u) << i;
  }

  // Entry 0 holds its image's position at byte 12. The image opens with a header whose first field
  // is its own size, so the pixels start at offset + header.
  const uint32_t offset = le(ico, 6 + 12, 4);
  const uint32_t header = le(ico, offset, 4);
  ASSERT_EQ(le(ico, offset + 4, 4), 32u);
  // The stored height is double the 32 rows because it also counts the transparency mask that
  // follows the colours.
  ASSERT_EQ(le(ico, offset + 8, 4), 64u);
  ASSERT_EQ(le(ico, offset + 14, 2), 32u);
  Bytes want;
  for (int y = 31; y >= 0; --y) {  // stored bottom-up, BGRA
    for (int x = 0; x < 32; ++x) {
      // The top row comes out first: y = 31 starts 31 * 32 * 4 = 3968 bytes into the pixels.
      const std::size_t at = offset + header + (y * 32 + x) * 4;
      want.insert(want.end(), {ico.at(at + 2), ico.at(at + 1), ico.at(at), ico.at(at + 3)});
    }
  }
  const shell::Icon icon = telva::generated::default_icon();
  EXPECT_EQ(Bytes(icon.rgba.begin(), icon.rgba.end()), want);
}

}  // namespace
