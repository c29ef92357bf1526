#include "shell/download_name.h"

namespace shell {

namespace {

constexpr std::size_t max_name_bytes = 200;

bool continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string clean_download_name(std::string_view suggested) {
  std::string out;
  for (char c : suggested) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) continue;
    out.push_back(c == '/' || c == '\\' ? '_' : c);
  }
  // A leading dot would hide the file, or name "." or "..".
  const std::size_t start = out.find_first_not_of(". ");
  out = start == std::string::npos ? std::string() : out.substr(start);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  if (out.size() > max_name_bytes) {
    std::size_t cut = max_name_bytes;
    while (cut > 0 && continuation_byte(out[cut])) --cut;
    out.resize(cut);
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

}  // namespace shell
