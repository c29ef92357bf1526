#pragma once

#include "shell/context.h"

namespace telva {

inline constexpr const char* product_name = "TELVA";
inline constexpr const char* app_version = "3.0.0";
inline constexpr const char* app_identifier = "com.telva.desktop";

// Everything the program knows about itself, fixed at build time.
shell::AppContext create_app_context();

}  // namespace telva
