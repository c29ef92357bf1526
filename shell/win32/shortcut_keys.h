#pragma once
// The global-shortcut plugin's key names as the system's hot keys take them.

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "shell/plugins.h"

namespace shell {

// The virtual key of a UI Events `code` value the plugin can hold ("F1" to
// "F24", "KeyA" to "KeyZ", "Digit0" to "Digit9", and a few named keys), or
// none.
std::optional<UINT> virtual_key_of_code(std::string_view code);

// RegisterHotKey's modifiers for the shell's modifier bits; a held key
// gives one press.
UINT hotkey_modifiers_of(uint32_t modifiers);

}  // namespace shell
