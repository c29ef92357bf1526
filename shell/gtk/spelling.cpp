/*
 * Filters locale names down to distinct plain tags, keeping the order of preference.
 */
#include "shell/gtk/spelling.h"

#include <algorithm>

namespace shell {

std::vector<std::string> spelling_languages(const std::vector<std::string>& locale_names) {
  std::vector<std::string> out;
  for (const std::string& name : locale_names) {
    // Such a name is dropped whole, not trimmed: "ru_RU.UTF-8" adds nothing, and "ru_RU" must come
    // as its own entry.
    if (name.empty() || name.find_first_of(".@") != std::string::npos) continue;
    if (name == "C" || name == "POSIX") continue;
    const bool plain = std::all_of(name.begin(), name.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-';
    });
    if (!plain) continue;
    if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
  }
  return out;
}

}  // namespace shell
