#include "shell/error_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace shell {

namespace {

// The relative luminance of an sRGB colour (WCAG 2).
double luminance(const Rgba& c) {
  auto channel = [](uint8_t v) {
    const double s = v / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b);
}

std::string hex(const Rgba& c) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
  return text;
}

void append_escaped(std::string& out, std::string_view text) {
  for (char ch : text) {
    switch (ch) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += ch;
    }
  }
}

}  // namespace

std::string readable_text_colour(const Rgba& background) {
  // White or black, whichever contrasts more.
  constexpr Rgba light{0xff, 0xff, 0xff, 255};
  constexpr Rgba dark{0, 0, 0, 255};
  const double bg = luminance(background);
  auto contrast = [bg](double fg) { return (std::max(bg, fg) + 0.05) / (std::min(bg, fg) + 0.05); };
  return hex(contrast(luminance(light)) >= contrast(luminance(dark)) ? light : dark);
}

std::string error_page_html(const ErrorPageTexts& texts, std::string_view message,
                            const Rgba& background, bool retrying) {
  const Rgba opaque{background.r, background.g, background.b, 255};
  std::string escaped_message, escaped_hint;
  append_escaped(escaped_message, message);
  append_escaped(escaped_hint, retrying ? texts.hint_retrying : texts.hint);
  return fill_in(texts.document, {{"background", hex(opaque)},
                                  {"text_colour", readable_text_colour(opaque)},
                                  {"message", escaped_message},
                                  {"hint", escaped_hint}});
}

}  // namespace shell
