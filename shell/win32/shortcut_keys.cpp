/*
 * Translates a shortcut's key name and modifier bits into the values RegisterHotKey takes, by
 * stateless lookup. A name it does not know yields no key, which register_shortcut turns into an
 * error.
 */
#include "shell/win32/shortcut_keys.h"

#include <utility>

namespace shell {

std::optional<UINT> virtual_key_of_code(std::string_view code) {
  // At most two digits follow the F, so n cannot overflow; "F12" gives n = 12 and VK_F1 + 11,
  // which is VK_F12.
  if (code.size() >= 2 && code.size() <= 3 && code[0] == 'F') {
    int n = 0;
    for (char c : code.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    if (n >= 1 && n <= 24) return static_cast<UINT>(VK_F1 + n - 1);
    return std::nullopt;
  }
  // Windows uses the ASCII code of a capital letter or digit as its virtual key, so "KeyA" is
  // 0x41.
  if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z')
    return static_cast<UINT>(code[3]);
  if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9')
    return static_cast<UINT>(code[5]);
  static constexpr std::pair<std::string_view, UINT> named[] = {
      {"Space", VK_SPACE},
      {"Enter", VK_RETURN},
      {"Escape", VK_ESCAPE},
      {"Tab", VK_TAB},
      {"MediaPlayPause", VK_MEDIA_PLAY_PAUSE},
      {"MediaStop", VK_MEDIA_STOP},
      {"MediaTrackNext", VK_MEDIA_NEXT_TRACK},
      {"MediaTrackPrevious", VK_MEDIA_PREV_TRACK},
  };
  for (const auto& [name, vk] : named)
    if (name == code) return vk;
  return std::nullopt;
}

UINT hotkey_modifiers_of(uint32_t m) {
  UINT out = MOD_NOREPEAT;  // holding the key yields one press
  if (m & mod_shift) out |= MOD_SHIFT;
  if (m & mod_control) out |= MOD_CONTROL;
  if (m & mod_alt) out |= MOD_ALT;
  if (m & mod_super) out |= MOD_WIN;
  return out;
}

}  // namespace shell
