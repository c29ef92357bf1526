#include "shell/gtk/download_name.h"

namespace shell {

namespace {

// Longer endings are more likely words after a dot than a file type.
constexpr std::size_t max_extension_bytes = 16;

bool continuation_byte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

bool ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// ".pdf", ".mp3", ".torrent": what tells the desktop how to open the file.
std::size_t extension_bytes(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return 0;
  const std::size_t size = name.size() - dot;
  if (size < 2 || size > max_extension_bytes) return 0;
  for (std::size_t i = dot + 1; i < name.size(); ++i)
    if (!ascii_alnum(name[i])) return 0;
  return size;
}

void trim_end(std::string& s, std::string_view chars) {
  while (!s.empty() && chars.find(s.back()) != std::string_view::npos) s.pop_back();
}

// At most `max` bytes of `s`, never ending inside a UTF-8 sequence.
void cut_at_character(std::string& s, std::size_t max) {
  if (s.size() <= max) return;
  std::size_t cut = max;
  while (cut > 0 && continuation_byte(s[cut])) --cut;
  s.resize(cut);
}

}  // namespace

std::string clean_download_name(std::string_view suggested, std::size_t max_bytes) {
  std::string out;
  for (char c : suggested) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) continue;
    out.push_back(c == '/' || c == '\\' ? '_' : c);
  }
  // A leading dot would hide the file, or name "." or "..".
  const std::size_t start = out.find_first_not_of(". ");
  out = start == std::string::npos ? std::string() : out.substr(start);
  trim_end(out, " ");
  if (out.size() > max_bytes) {
    std::size_t ext_size = extension_bytes(out);
    if (ext_size >= max_bytes) ext_size = 0;
    const std::string ext = out.substr(out.size() - ext_size);
    std::string stem = out.substr(0, out.size() - ext_size);
    cut_at_character(stem, max_bytes - ext_size);
    // "a .pdf" or "a..pdf" from a cut in the middle of a sentence.
    trim_end(stem, " .");
    out = (stem.empty() ? std::string("download") : stem) + ext;
  }
  return out.empty() ? "download" : out;
}

std::string numbered_name(const std::string& name, int n) {
  if (n <= 0) return name;
  const std::size_t dot = name.rfind('.');
  const bool has_ext = dot != std::string::npos && dot > 0;
  const std::string stem = has_ext ? name.substr(0, dot) : name;
  const std::string ext = has_ext ? name.substr(dot) : std::string();
  return stem + " (" + std::to_string(n) + ")" + ext;
}

bool arrived_whole(std::uint64_t received, std::uint64_t declared, bool content_encoded) {
  if (declared == 0 || content_encoded) return true;
  return received >= declared;
}

}  // namespace shell
