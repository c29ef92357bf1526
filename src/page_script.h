#pragma once

#include <string_view>

namespace telva {

// page_script.js, compiled in.
extern const std::string_view page_script;

}  // namespace telva
