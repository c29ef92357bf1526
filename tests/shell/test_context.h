#pragma once
// A context the shell builds with, for the shell's tests: the identity it
// checks, as a program gives it, under an identifier of the test's own.

#include <string>
#include <utility>

#include "shell/context.h"

namespace shell_test {

inline shell::AppContext test_context(std::string identifier = "com.telva.desktop.test") {
  shell::AppContext c;
  c.product_name = "TELVA";
  c.version = "3.0.0";
  c.package_version = {3, 0, 0, "", ""};
  c.identifier = std::move(identifier);
  c.short_name = "telva-test";
  return c;
}

}  // namespace shell_test
