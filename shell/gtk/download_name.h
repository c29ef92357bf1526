#pragma once
// Downloaded files: what the server suggests as a name, made safe to use as
// one file name in the download folder, and whether a download arrived whole.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace shell {

// The longest file name the usual Linux file systems take, in bytes.
inline constexpr std::size_t file_name_max_bytes = 255;

// How many names numbered_name offers for one download (n = 0 ... 999), and
// the most bytes one of them adds to the name: " (999)".
inline constexpr int max_alternatives = 1000;
inline constexpr std::size_t numbering_room = 6;

// No path separators, no control characters, no leading dots or spaces, at
// most `max_bytes` bytes; "download" when nothing is left. A longer name is
// cut at a character boundary before its extension, which it keeps.
std::string clean_download_name(std::string_view suggested, std::size_t max_bytes);

// The n-th alternative of `name` when it is taken: "a.txt", "a (1).txt",
// "a (2).txt"... (n = 0 is the name itself).
std::string numbered_name(const std::string& name, int n);

// Whether `received` bytes are the whole body the response declared. A
// declared length of 0 means none was declared. With a content encoding the
// declared length counts encoded bytes, which the received (decoded) count
// cannot be compared with, in either direction.
bool arrived_whole(std::uint64_t received, std::uint64_t declared, bool content_encoded);

}  // namespace shell
