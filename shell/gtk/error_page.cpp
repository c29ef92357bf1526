#include "shell/gtk/error_page.h"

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

std::string error_page_html(std::string_view message, const Rgba& background, bool retrying) {
  const Rgba opaque{background.r, background.g, background.b, 255};
  std::string page =
      "<!doctype html><html lang=\"ru\"><head><meta charset=\"utf-8\"><style>"
      "html,body{margin:0;height:100%;background:" +
      hex(opaque) + ";color:" + readable_text_colour(opaque) +
      ";font:16px/1.5 system-ui,sans-serif}"
      "body{display:flex;flex-direction:column;justify-content:center;align-items:center;"
      "padding:0 24px;box-sizing:border-box;text-align:center}"
      "p{margin:0 0 12px;max-width:40em;overflow-wrap:anywhere}.hint{opacity:.75}"
      "</style></head><body><p>";
  append_escaped(page, message);
  page += retrying ? "</p><p class=\"hint\">Попытка повторится автоматически. Нажмите F5, чтобы "
                     "попробовать сейчас.</p></body></html>"
                   : "</p><p class=\"hint\">Нажмите F5, чтобы попробовать снова.</p></body></html>";
  return page;
}

}  // namespace shell
