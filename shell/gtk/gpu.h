#pragma once
// Whether the engine has a GPU to composite pages with.

#include <string>

namespace shell {

// True when dri_dir holds a render node ("renderD<n>") this process may open
// for reading and writing. Without one, any GL the engine gets is a CPU
// rasteriser.
bool has_render_node(const std::string& dri_dir = "/dev/dri");

}  // namespace shell
