#pragma once
// Spell checking in editable fields, in the user's languages.

#include <webkit2/webkit2.h>

namespace shell {

void enable_spell_checking(WebKitWebContext* context);

}  // namespace shell
