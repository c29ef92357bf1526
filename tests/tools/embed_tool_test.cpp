// The generator run on small fixtures: what it refuses, and how it names keys.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Runs the generator as a shell command on small files and judges it by exit status, stderr and
// the source it writes. write() lays the inputs under dir_, run() returns the status with the
// error text, and read() loads the output. Icon inputs are built in memory: dib() makes the
// bitmap, ico() wraps it, and both lay their fields down with put(). SetUp() and TearDown() clear
// the directory, because the refusal checks need the output file to be absent beforehand.
class EmbedTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's own name is part of the path, so two tests of this fixture never work in the same
    // directory.
    dir_ = fs::temp_directory_path() /
           ("telva-embed-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was cut short can leave its directory behind, and an old output in it would look
    // like one written for a refused input.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write(const std::string& name, const Bytes& bytes) {
    const fs::path path = dir_ / name;
    // Lets a name carry folders, as "site/css/..." does.
    fs::create_directories(path.parent_path());
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // generator opens the file.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  struct Run {
    int status;
    std::string stderr_text;
  };
  // Arguments are single-quoted; the fixture names contain no single quote.
  Run run(const std::vector<std::string>& args) {
    std::string command = "'" TELVA_EMBED "'";
    for (const std::string& a : args) command += " '" + a + "'";
    const fs::path err = dir_ / "stderr.txt";
    // std::system returns only a status, so stderr goes through a file. Each run overwrites it,
    // and the text belongs to the latest run.
    command += " 2>'" + err.string() + "'";
    // On POSIX this is a wait status, not the plain exit code, so the tests compare it with 0 and
    // nothing else.
    const int status = std::system(command.c_str());
    std::ifstream in(err);
    return {status, {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}};
  }

  std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path dir_;
};

// Appends the low n bytes of v, lowest first: put(b, 22, 4) adds 16 00 00 00 in hex. n must not
// exceed 4, as a shift by 32 bits or more is undefined here.
void put(Bytes& b, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A one-image ICO file: directory entry for side x side, then the payload.
Bytes ico(uint8_t side, uint16_t bits, const Bytes& payload, uint32_t claimed_size = 0) {
  Bytes b;
  put(b, 0, 2);
  put(b, 1, 2);
  put(b, 1, 2);
  b.insert(b.end(), {side, side, 0, 0});
  put(b, 1, 2);
  put(b, bits, 2);
  // A claimed_size of 0 stands for the payload's real size; another value makes the entry disagree
  // with the file, as in the "outside" case.
  put(b, claimed_size ? claimed_size : static_cast<uint32_t>(payload.size()), 4);
  // The payload starts after the 6-byte file header and the 16-byte entry: 6 + 16 = 22.
  put(b, 22, 4);
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

// Builds a 40-byte bitmap header and filler pixels. In an icon the height counts colour rows and
// mask rows together, so a 32x32 image passes 64. pixel_bytes is given apart from the dimensions,
// which lets a case cut the data short.
Bytes dib(int32_t width, int32_t height, uint16_t bits, uint32_t compression,
          std::size_t pixel_bytes) {
  Bytes b;
  put(b, 40, 4);
  put(b, static_cast<uint32_t>(width), 4);
  put(b, static_cast<uint32_t>(height), 4);
  put(b, 1, 2);
  put(b, bits, 2);
  put(b, compression, 4);
  b.resize(b.size() + 20, 0);  // the header's remaining fields
  b.resize(b.size() + pixel_bytes, 0x7f);
  return b;
}

TEST_F(EmbedTool, IconRefusesWhatIsNotA32x32Dib) {
  // 4096 bytes of colour plus 32 mask rows of 4 bytes, 4224 in all.
  const std::size_t full = 32 * 32 * 4 + 32 * 4;  // colour rows and AND mask
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  png.resize(200, 0);
  struct Case {
    const char* name;
    Bytes file;
    const char* reason;
  };
  // "truncated" stops at 4095 bytes, one short of the colour rows; "mismatch" puts a 48x48 bitmap
  // behind a 32x32 entry.
  const Case cases[] = {
      {"empty", {}, "too short"},
      {"not-ico", Bytes(64, 'x'), "not an ICO"},
      {"png", ico(32, 32, png), "PNG"},
      {"small", ico(16, 32, dib(16, 32, 32, 0, 16 * 16 * 4 + 64)), "16x16"},
      {"24bit", ico(32, 24, dib(32, 64, 24, 0, full)), "24 bits"},
      {"compressed", ico(32, 32, dib(32, 64, 32, 3, full)), "compressed"},
      {"mismatch", ico(32, 32, dib(48, 96, 32, 0, full)), "does not match"},
      {"truncated", ico(32, 32, dib(32, 64, 32, 0, 32 * 32 * 4 - 1)), "truncated"},
      {"outside", ico(32, 32, dib(32, 64, 32, 0, full), 1 << 20), "outside"},
  };
  for (const Case& c : cases) {
    const fs::path out = dir_ / (std::string(c.name) + ".cpp");
    const Run r = run({"icon", out.string(), write(std::string(c.name) + ".ico", c.file).string()});
    EXPECT_NE(r.status, 0) << c.name;
    // The reason is checked too, so a file refused for some other fault does not pass.
    EXPECT_NE(r.stderr_text.find(c.reason), std::string::npos) << c.name << ": " << r.stderr_text;
    EXPECT_FALSE(fs::exists(out)) << c.name;
  }
  // The same shape with a sound payload is accepted.
  const fs::path out = dir_ / "good.cpp";
  const Run r = run(
      {"icon", out.string(), write("good.ico", ico(32, 32, dib(32, 64, 32, 0, full))).string()});
  EXPECT_EQ(r.status, 0) << r.stderr_text;
  EXPECT_NE(read(out).find("default_icon()"), std::string::npos);
}

TEST_F(EmbedTool, AssetKeysAreRelativeToTheRoot) {
  const fs::path root = dir_ / "site";
  const fs::path a = write("site/index.html", {'<', 'p', '>'});
  const fs::path b = write("site/css/a \"b\"?.css", {'p', '{', '}'});
  const fs::path out = dir_ / "assets.cpp";
  const Run r = run({"assets", out.string(), root.string(), b.string(), a.string()});
  ASSERT_EQ(r.status, 0) << r.stderr_text;
  // The expected entries are raw strings, so they show the backslashes as they stand in the
  // generated source. The 3 is the content's length in bytes. An octal escape ends after three
  // digits, so \077 cannot swallow what follows it.
  const std::string text = read(out);
  // Sorted by key; quotes and '?' escaped so the literal means the file name.
  const std::size_t css = text.find(R"({"/css/a \"b\"\077.css", asset_0, 3},)");
  const std::size_t index = text.find(R"({"/index.html", asset_1, 3},)");
  EXPECT_NE(css, std::string::npos) << text;
  EXPECT_NE(index, std::string::npos) << text;
  EXPECT_LT(css, index);
}

TEST_F(EmbedTool, AssetsRefuseBadFileLists) {
  const fs::path root = dir_ / "site";
  const fs::path inside = write("site/index.html", {'x'});
  const fs::path outside = write("other.html", {'x'});
  // Written only so that site/sub exists as a directory.
  write("site/sub/page.html", {'x'});
  struct Case {
    const char* what;
    std::vector<std::string> files;
    const char* reason;
  };
  // The last case spells one file in two ways: site/index.html and site/./index.html must come out
  // as the same key for the duplicate to be noticed.
  const Case cases[] = {
      {"file outside the root", {outside.string()}, "not below"},
      {"escape through ..", {(root / ".." / "other.html").string()}, "not below"},
      {"the root itself", {root.string()}, "not below"},
      {"missing file", {(root / "missing.html").string()}, "not a regular file"},
      {"a directory", {(root / "sub").string()}, "not a regular file"},
      {"same file twice", {inside.string(), (root / "." / "index.html").string()}, "duplicate"},
  };
  for (const Case& c : cases) {
    const fs::path out = dir_ / "assets.cpp";
    std::vector<std::string> args = {"assets", out.string(), root.string()};
    args.insert(args.end(), c.files.begin(), c.files.end());
    const Run r = run(args);
    EXPECT_NE(r.status, 0) << c.what;
    EXPECT_NE(r.stderr_text.find(c.reason), std::string::npos) << c.what << ": " << r.stderr_text;
    EXPECT_FALSE(fs::exists(out)) << c.what;
  }
}

}  // namespace
