/*
 * Checks the page that error_page_html makes from a set of texts, a message, a background colour
 * and a flag for automatic retries. One test compares whole pages byte for byte, and the others
 * look at one property each, so that a failure points to its cause: text colour, escaping, the
 * choice of hint. The last test swaps the program's texts for a small document of its own, which
 * shows the filling in without the surrounding markup. All the tests before it share one set of
 * program texts, built on first use.
 */
#include "shell/error_page.h"

#include <gtest/gtest.h>

#include "src/texts.h"

namespace shell {
namespace {

// The program's texts: the words these check are its own.
const ErrorPageTexts& texts() {
  // Static because the function returns a reference into this object: a plain local would be gone
  // by the time the caller read it.
  static const Texts program = telva::texts();
  return program.error_page;
}

// The document from resources/error_page.html, filled in, is the page the
// window showed when it was written in the code, byte for byte.
TEST(ErrorPage, TheProgramsDocumentIsThePageAsItWas) {
  struct Case {
    const char* message;
    Rgba background;
    bool retrying;
    const char* page;
  };
  // One case and its whole page each.
  // clang-format off
  const Case cases[] = {
      {"Could not connect: <script>alert(1)</script> & \"'", {10, 10, 10, 255}, true,
       R"html(<!doctype html><html lang="ru"><head><meta charset="utf-8"><style>html,body{margin:0;height:100%;background:#0a0a0a;color:#ffffff;font:16px/1.5 system-ui,sans-serif}body{display:flex;flex-direction:column;justify-content:center;align-items:center;padding:0 24px;box-sizing:border-box;text-align:center}p{margin:0 0 12px;max-width:40em;overflow-wrap:anywhere}.hint{opacity:.75}</style></head><body><p>Could not connect: &lt;script&gt;alert(1)&lt;/script&gt; &amp; &quot;&#39;</p><p class="hint">Попытка повторится автоматически. Нажмите F5, чтобы попробовать сейчас.</p></body></html>)html"},
      {"Сертификат сервера не принят.", {255, 255, 255, 255}, false,
       R"html(<!doctype html><html lang="ru"><head><meta charset="utf-8"><style>html,body{margin:0;height:100%;background:#ffffff;color:#000000;font:16px/1.5 system-ui,sans-serif}body{display:flex;flex-direction:column;justify-content:center;align-items:center;padding:0 24px;box-sizing:border-box;text-align:center}p{margin:0 0 12px;max-width:40em;overflow-wrap:anywhere}.hint{opacity:.75}</style></head><body><p>Сертификат сервера не принят.</p><p class="hint">Нажмите F5, чтобы попробовать снова.</p></body></html>)html"},
      {"{{hint}} 100% {{message}}", {0, 0, 160, 128}, true,
       R"html(<!doctype html><html lang="ru"><head><meta charset="utf-8"><style>html,body{margin:0;height:100%;background:#0000a0;color:#ffffff;font:16px/1.5 system-ui,sans-serif}body{display:flex;flex-direction:column;justify-content:center;align-items:center;padding:0 24px;box-sizing:border-box;text-align:center}p{margin:0 0 12px;max-width:40em;overflow-wrap:anywhere}.hint{opacity:.75}</style></head><body><p>{{hint}} 100% {{message}}</p><p class="hint">Попытка повторится автоматически. Нажмите F5, чтобы попробовать сейчас.</p></body></html>)html"},
      {"", {240, 240, 200, 255}, false,
       R"html(<!doctype html><html lang="ru"><head><meta charset="utf-8"><style>html,body{margin:0;height:100%;background:#f0f0c8;color:#000000;font:16px/1.5 system-ui,sans-serif}body{display:flex;flex-direction:column;justify-content:center;align-items:center;padding:0 24px;box-sizing:border-box;text-align:center}p{margin:0 0 12px;max-width:40em;overflow-wrap:anywhere}.hint{opacity:.75}</style></head><body><p></p><p class="hint">Нажмите F5, чтобы попробовать снова.</p></body></html>)html"},
  };
  // clang-format on
  for (const Case& c : cases)
    EXPECT_EQ(error_page_html(texts(), c.message, c.background, c.retrying), c.page) << c.message;
}

// The text colour follows from the background: white on dark, black on light. The saturated blue
// {0, 0, 160} counts as dark and the pale yellow {240, 240, 200} as light.
TEST(ErrorPage, TextStandsOutFromTheBackground) {
  struct Case {
    Rgba background;
    const char* text;
  };
  const Case cases[] = {
      {{10, 10, 10, 255}, "#ffffff"},    {{0, 0, 0, 255}, "#ffffff"},
      {{255, 255, 255, 255}, "#000000"}, {{240, 240, 200, 255}, "#000000"},
      {{0, 0, 160, 255}, "#ffffff"},
  };
  for (const Case& c : cases) {
    // The colour is checked twice, from the function that picks it and then in the finished page,
    // so a page that ignored the choice would fail too.
    EXPECT_EQ(readable_text_colour(c.background), c.text);
    const std::string page = error_page_html(texts(), "x", c.background);
    // The "color:" prefix ties the match to the text colour, since the background is written after
    // "background:".
    EXPECT_NE(page.find(std::string("color:") + c.text), std::string::npos) << page;
  }
  // Each channel becomes two hexadecimal digits with the leading zero kept: 10 gives "0a", so {10,
  // 10, 10} is "#0a0a0a".
  const std::string page = error_page_html(texts(), "x", {10, 10, 10, 255});
  EXPECT_NE(page.find("background:#0a0a0a"), std::string::npos) << page;
}

TEST(ErrorPage, MessageIsText) {
  // The message names addresses from outside: never markup.
  const std::string page = error_page_html(
      texts(), "Could not connect: <script>alert(1)</script> & \"'", {10, 10, 10, 255});
  // The program's document has no script element of its own, so a match could only come from an
  // unescaped message.
  EXPECT_EQ(page.find("<script>"), std::string::npos);
  // One message covers the five characters that are escaped: both angle brackets, the ampersand,
  // the double quote and the single quote. The ampersand must not be escaped again in the entities
  // made from the others, or "&lt;" would become "&amp;lt;".
  EXPECT_NE(page.find("Could not connect: &lt;script&gt;alert(1)&lt;/script&gt; &amp; &quot;&#39;"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("F5"), std::string::npos);
}

// The last argument of error_page_html picks one of two hints. Left out, it means that the window
// doesn't try again by itself.
TEST(ErrorPage, SaysWhetherTheWindowTriesAgainByItself) {
  const std::string once = error_page_html(texts(), "x", {10, 10, 10, 255});
  const std::string retrying = error_page_html(texts(), "x", {10, 10, 10, 255}, true);
  EXPECT_NE(once.find("Нажмите F5, чтобы попробовать снова."), std::string::npos) << once;
  // This word stands only in the hint for automatic retries, so finding it here would mean the
  // wrong hint was chosen.
  EXPECT_EQ(once.find("автоматически"), std::string::npos) << once;
  EXPECT_NE(retrying.find("Попытка повторится автоматически."), std::string::npos) << retrying;
  EXPECT_NE(retrying.find("F5"), std::string::npos) << retrying;
}

// Whatever document the program hands over: its placeholders, and only
// those, take the page's values, each escaped where it is text.
TEST(ErrorPage, FillsTheDocumentGiven) {
  // The document comes first, then the hint without retries, then the hint with them. {{other}} is
  // no placeholder of the page and must stay as written.
  const ErrorPageTexts given{"{{background}}|{{text_colour}}|{{message}}|{{hint}}|{{other}}",
                             "<b>F5</b>", "again & again"};
  // The message contains "{{hint}}" itself, and it stays: values put in are not searched for
  // placeholders again. The hint is escaped like the message, and the alpha of 0 changes neither
  // colour.
  EXPECT_EQ(error_page_html(given, "{{hint}} <i>", {255, 255, 255, 0}),
            "#ffffff|#000000|{{hint}} &lt;i&gt;|&lt;b&gt;F5&lt;/b&gt;|{{other}}");
  // An empty message leaves nothing between its bars, and true selects the second hint.
  EXPECT_EQ(error_page_html(given, "", {0, 0, 0, 255}, true),
            "#000000|#ffffff||again &amp; again|{{other}}");
  // No texts: an empty page, whatever the message.
  EXPECT_EQ(error_page_html(ErrorPageTexts{}, "Could not connect", {0, 0, 0, 255}), "");
}

}  // namespace
}  // namespace shell
