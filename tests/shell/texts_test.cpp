/*
 * Checks placeholder filling on made-up texts, then on the program's own, where a misnamed
 * placeholder would stay in its braces and fail the comparison.
 */
#include "shell/texts.h"

#include <gtest/gtest.h>

#include "src/texts.h"

namespace shell {
namespace {

TEST(Texts, FillInReplacesItsPlaceholdersOnce) {
  struct Case {
    const char* name;
    const char* text;
    const char* want;
  };
  // origin = "{{what}}", what = "a}}b".
  const Case cases[] = {
      {"both", "{{origin}} хочет {{what}}.", "{{what}} хочет a}}b."},
      {"twice", "{{what}}{{what}}", "a}}ba}}b"},
      {"none", "совпадений", "совпадений"},
      {"empty", "", ""},
      {"unknown kept", "{{count}} {{what}}", "{{count}} a}}b"},
      {"braces around", "{{{{what}}}}", "{{a}}b}}"},
      {"unclosed", "{{what", "{{what"},
      {"single braces", "{what} {origin}", "{what} {origin}"},
  };
  // Inserted values are not scanned again: `{{origin}}` becomes `{{what}}` and stays so. In
  // `{{{{what}}}}` only the inner pair is the placeholder, so the outer braces remain around
  // `a}}b`.
  for (const Case& c : cases)
    EXPECT_EQ(fill_in(c.text, {{"origin", "{{what}}"}, {"what", "a}}b"}}), c.want) << c.name;
}

// The program's texts name the placeholders the backends fill.
TEST(Texts, TheProgramsPlaceholdersAreTheOnesFilled) {
  const Texts t = telva::texts();
  EXPECT_EQ(fill_in(t.find_bar.matches, {{"count", "7"}}), "совпадений: 7");
  // The value for `what` is itself one of the program's texts, so this checks that the two read as
  // one sentence.
  EXPECT_EQ(fill_in(t.permissions.question,
                    {{"origin", "https://music.telva.test"}, {"what", t.permissions.camera}}),
            "https://music.telva.test хочет использовать камеру.");
}

}  // namespace
}  // namespace shell
