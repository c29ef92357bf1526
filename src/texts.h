#pragma once
// Every word the program shows the user, in one place; the shell shows them
// as it is given them (AppContext::texts).

#include <string_view>

#include "shell/texts.h"

namespace telva {

// resources/error_page.html as it is, compiled in.
extern const std::string_view error_page_document;

shell::Texts texts();

}  // namespace telva
