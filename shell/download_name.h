#pragma once
// Names of downloaded files: what the server suggests, made safe to use as
// one file name in the download folder.

#include <string>
#include <string_view>

namespace shell {

// No path separators, no control characters, no leading dots or spaces, at
// most 200 bytes (cut at a character boundary); "download" when nothing is
// left.
std::string clean_download_name(std::string_view suggested);

// The n-th alternative of `name` when it is taken: "a.txt", "a (1).txt",
// "a (2).txt"... (n = 0 is the name itself).
std::string numbered_name(const std::string& name, int n);

}  // namespace shell
