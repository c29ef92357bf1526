#pragma once
// What the build generates from files of the source tree (tools/embed.cpp);
// the definitions are in the library telva_generated.

#include <span>

#include "shell/context.h"

namespace telva::generated {

// Every file of splash/, keyed "/" + its path there, stored brotli-compressed.
std::span<const shell::Asset> assets();

// The first image of icons/icon.ico: 32x32 RGBA, rows top to bottom.
shell::Icon default_icon();

}  // namespace telva::generated
