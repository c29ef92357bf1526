#pragma once
// The page the window shows in place of one that could not be shown. The
// engine's own is its bare message in the default text colour, which the
// window's dark background makes unreadable.

#include <string>
#include <string_view>

#include "shell/app.h"

namespace shell {

// A whole HTML document: `message` (escaped) and a hint that a reload tries
// again (with `retrying`: that the window also tries again by itself), in a
// colour that stands out from `background`, on that background.
std::string error_page_html(std::string_view message, const Rgba& background,
                            bool retrying = false);

// The text colour that stands out from `background`, as "#rrggbb".
std::string readable_text_colour(const Rgba& background);

}  // namespace shell
