#include "shell/gtk/gpu.h"

#include <dirent.h>
#include <unistd.h>

#include <memory>
#include <string_view>

namespace shell {

bool has_render_node(const std::string& dri_dir) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(dri_dir.c_str()), closedir);
  if (!dir) return false;
  while (const dirent* entry = readdir(dir.get())) {
    if (!std::string_view(entry->d_name).starts_with("renderD")) continue;
    const std::string path = dri_dir + "/" + entry->d_name;
    if (access(path.c_str(), R_OK | W_OK) == 0) return true;
  }
  return false;
}

}  // namespace shell
