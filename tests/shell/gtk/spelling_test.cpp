#include "shell/gtk/spelling.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

TEST(Spelling, LanguagesFromTheLocale) {
  using L = std::vector<std::string>;
  struct Case {
    L names;
    L want;
  };
  const Case cases[] = {
      {{"ru_RU.UTF-8", "ru_RU", "ru.UTF-8", "ru", "C"}, {"ru_RU", "ru"}},
      {{"en_US.UTF-8", "en_US", "en", "de_DE", "de", "en", "C"}, {"en_US", "en", "de_DE", "de"}},
      {{"sr_RS@latin", "sr_RS", "sr@latin", "sr", "C"}, {"sr_RS", "sr"}},
      {{"C.UTF-8", "C"}, {}},
      {{"POSIX", "C"}, {}},
      {{"", "../../etc/x", "en US", "en"}, {"en"}},
      {{}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(spelling_languages(c.names), c.want);
}

}  // namespace
}  // namespace shell
