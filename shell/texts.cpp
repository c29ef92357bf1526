#include "shell/texts.h"

namespace shell {

std::string fill_in(std::string_view text, TextValues values) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find("{{", at);
    if (open == std::string_view::npos) break;
    const std::size_t close = text.find("}}", open + 2);
    if (close == std::string_view::npos) break;
    const std::string_view name = text.substr(open + 2, close - open - 2);
    const auto* value = values.begin();
    while (value != values.end() && value->first != name) ++value;
    if (value == values.end()) {
      // Not ours: kept, and the search goes on inside it, so "{{{{a}}" still
      // fills "{{a}}".
      out.append(text.substr(at, open + 2 - at));
      at = open + 2;
      continue;
    }
    out.append(text.substr(at, open - at));
    out.append(value->second);
    at = close + 2;
  }
  out.append(text.substr(at));
  return out;
}

}  // namespace shell
