#include "shell/gtk/spelling_gtk.h"

#include <string>
#include <vector>

#include "shell/gtk/spelling.h"

namespace shell {

void enable_spell_checking(WebKitWebContext* context) {
  std::vector<std::string> names;
  for (const gchar* const* n = g_get_language_names(); n && *n; ++n) names.emplace_back(*n);
  const std::vector<std::string> languages = spelling_languages(names);
  // The engine skips a language it has no dictionary for; with none left it
  // checks nothing, and says nothing.
  if (languages.empty()) return;
  std::vector<const gchar*> list;
  for (const std::string& l : languages) list.push_back(l.c_str());
  list.push_back(nullptr);
  webkit_web_context_set_spell_checking_languages(context, list.data());
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
}

}  // namespace shell
