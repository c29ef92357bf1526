#include "shell/gtk/popup.h"

#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <string>

namespace shell {
namespace {

// Runs `script` where the window has (or lacks) the Navigation API, as the
// engine runs a user script at document start; true when its body ran.
bool ran(const std::string& script, bool navigation) {
  JSCContext* context = jsc_context_new();
  std::string setup = "var window = globalThis; var ran = false;";
  if (navigation) setup += " window.navigation = {};";
  g_object_unref(jsc_context_evaluate(context, setup.c_str(), -1));
  g_object_unref(jsc_context_evaluate(context, script.c_str(), -1));
  JSCException* error = jsc_context_get_exception(context);
  EXPECT_EQ(error, nullptr) << (error ? jsc_exception_get_message(error) : "") << "\n" << script;
  JSCValue* value = jsc_context_get_value(context, "ran");
  const bool result = jsc_value_to_boolean(value);
  g_object_unref(value);
  g_object_unref(context);
  return result;
}

TEST(OwnViewOnly, TheWindowsScriptsRunOnlyWhereTheViewHasItsMark) {
  // Shapes of script the window is given: an expression, a strict function,
  // a directive, a last line that is a comment, no final newline.
  for (const std::string source :
       {"ran = true;", "(function () {\n  'use strict';\n  ran = true;\n})();\n",
        "'use strict';\nran = true;", "ran = true;\n// the end, without a newline",
        "ran = true /* open till the end */"}) {
    const std::string script = own_view_only(source);
    EXPECT_TRUE(ran(script, true)) << script;
    EXPECT_FALSE(ran(script, false)) << script;
  }
}

}  // namespace
}  // namespace shell
