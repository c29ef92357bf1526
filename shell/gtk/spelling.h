#pragma once
// The user's languages for spell checking, from the locale.

#include <string>
#include <vector>

namespace shell {

// From the locale's language names in order of preference (as GLib lists
// them: "ru_RU.UTF-8", "ru_RU", "ru", "C"), the plain language tags, without
// encodings, modifiers and the "C" and "POSIX" locales, each once.
std::vector<std::string> spelling_languages(const std::vector<std::string>& locale_names);

}  // namespace shell
