// Which device folders count as a GPU for the engine's compositing.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shell/gtk/gpu.h"

namespace {

namespace fs = std::filesystem;

struct Entry {
  // File name inside the dri folder. An entry with an empty link_to becomes a file of one zero
  // byte.
  std::string name;
  std::string link_to;  // empty: a plain file
};

struct Case {
  const char* what;
  bool make_dir;
  std::vector<Entry> entries;
  bool gpu;
};

class DriDir {
 public:
  DriDir() {
    std::string templ = (fs::temp_directory_path() / "telva-dri-XXXXXX").string();
    // mkdtemp replaces the X's in the string's own buffer, so templ holds the real path only after
    // this call.
    if (!mkdtemp(templ.data())) std::abort();
    root_ = templ;
  }
  ~DriDir() { fs::remove_all(root_); }
  fs::path dri() const { return root_ / "dri"; }

 private:
  fs::path root_;
};

TEST(HasRenderNode, FindsOnlyAnOpenableRenderNode) {
  const Case cases[] = {
      {"no device folder", false, {}, false},
      {"empty folder", true, {}, false},
      {"a display card only", true, {{"card0", ""}}, false},
      {"a render node", true, {{"renderD128", ""}}, true},
      {"a card and a later render node", true, {{"card1", ""}, {"renderD129", ""}}, true},
      {"a render node that leads nowhere", true, {{"renderD128", "gone"}}, false},
      {"a name that only resembles one", true, {{"render", ""}, {"xrenderD128", ""}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each case, removed at the end of the pass, so one case's nodes cannot
    // satisfy the next.
    DriDir dir;
    if (c.make_dir) fs::create_directory(dir.dri());
    // A symlink may be made without its target: "gone" is never created, so renderD128 has the
    // right name but cannot be opened, and the answer must be false.
    for (const Entry& e : c.entries) {
      const fs::path p = dir.dri() / e.name;
      if (e.link_to.empty())
        std::ofstream(p).put('\0');
      else
        fs::create_symlink(dir.dri() / e.link_to, p);
    }
    EXPECT_EQ(shell::has_render_node(dir.dri().string()), c.gpu);
  }
}

}  // namespace
