// The answers' file in a real folder: written whole, read back by the next
// start, and a folder that cannot hold it.
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <string>

#include "shell/gtk/permissions.h"

namespace shell {
namespace {

class PermissionFile : public ::testing::Test {
 protected:
  void SetUp() override {
    g_autofree gchar* d = g_dir_make_tmp("telva-permissions-XXXXXX", nullptr);
    ASSERT_TRUE(d);
    dir = d;
    path = dir + "/profile/permissions";
  }
  void TearDown() override {
    // Flat enough to remove by hand: the folder and what the tests made in it.
    for (const char* sub : {"/profile", ""}) {
      const std::string d = dir + sub;
      if (GDir* g = g_dir_open(d.c_str(), 0, nullptr)) {
        while (const char* name = g_dir_read_name(g)) g_remove((d + "/" + name).c_str());
        g_dir_close(g);
      }
      g_rmdir(d.c_str());
    }
  }
  std::string read() const {
    g_autofree gchar* text = nullptr;
    gsize n = 0;
    if (!g_file_get_contents(path.c_str(), &text, &n, nullptr)) return "<none>";
    return std::string(text, n);
  }
  std::string dir, path;
};

TEST_F(PermissionFile, KeptForTheNextStart) {
  {
    PermissionKeeper keeper(path);
    EXPECT_FALSE(keeper.store().find("https://s.test", "notifications"));
    keeper.answer("https://s.test", "notifications", PermissionAnswer::allow);
    keeper.answer("https://s.test", "geolocation", PermissionAnswer::deny);
  }
  EXPECT_EQ(read(),
            "telva-permissions 1\nallow notifications https://s.test\n"
            "deny geolocation https://s.test\n");
  GStatBuf st;
  ASSERT_EQ(g_stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Nothing but the file is left in its folder: no temporary file.
  GDir* g = g_dir_open((dir + "/profile").c_str(), 0, nullptr);
  ASSERT_TRUE(g);
  int files = 0;
  while (g_dir_read_name(g)) ++files;
  g_dir_close(g);
  EXPECT_EQ(files, 1);

  PermissionKeeper next(path);
  EXPECT_EQ(next.store().find("https://s.test", "notifications"), PermissionAnswer::allow);
  EXPECT_EQ(next.store().find("https://s.test", "geolocation"), PermissionAnswer::deny);
}

TEST_F(PermissionFile, CutOffFileKeepsItsWholeLinesAndIsMendedByTheNextAnswer) {
  ASSERT_EQ(g_mkdir_with_parents((dir + "/profile").c_str(), 0700), 0);
  const std::string cut = "telva-permissions 1\nallow notifications https://s.test\ndeny cam";
  ASSERT_TRUE(g_file_set_contents(path.c_str(), cut.data(), cut.size(), nullptr));
  PermissionKeeper keeper(path);
  EXPECT_EQ(keeper.store().find("https://s.test", "notifications"), PermissionAnswer::allow);
  keeper.answer("https://s.test", "camera", PermissionAnswer::deny);
  EXPECT_EQ(
      read(),
      "telva-permissions 1\nallow notifications https://s.test\ndeny camera https://s.test\n");
}

TEST_F(PermissionFile, FolderThatCannotHoldItLeavesTheAnswerForThisRun) {
  // The profile's place is taken by a file.
  ASSERT_TRUE(g_file_set_contents((dir + "/profile").c_str(), "x", 1, nullptr));
  PermissionKeeper keeper(path);
  keeper.answer("https://s.test", "notifications", PermissionAnswer::allow);
  EXPECT_FALSE(keeper.save());
  EXPECT_EQ(keeper.store().find("https://s.test", "notifications"), PermissionAnswer::allow);
  PermissionKeeper none{std::string()};
  EXPECT_FALSE(none.save());
}

}  // namespace
}  // namespace shell
