#pragma once
// The page the window shows in place of one that could not be shown. The
// engine's own is its bare message in the default text colour, which the
// window's dark background makes unreadable.

#include <string>
#include <string_view>

#include "shell/app.h"
#include "shell/texts.h"

namespace shell {

// The document of `texts` filled in: `message` and the hint that a reload
// tries again (with `retrying`: that the window also tries again by itself),
// both as text, in a colour that stands out from `background`, on that
// background.
std::string error_page_html(const ErrorPageTexts& texts, std::string_view message,
                            const Rgba& background, bool retrying = false);

// The text colour that stands out from `background`, as "#rrggbb".
std::string readable_text_colour(const Rgba& background);

}  // namespace shell
