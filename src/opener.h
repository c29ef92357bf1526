#pragma once

#include <string>

namespace telva {

// Hands one URL to the program the system associates with its scheme.
// Returns at once; never fails visibly.
void open_external(const std::string& url);

}  // namespace telva
