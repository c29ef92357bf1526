/*
 * Passes a URL to the system's handler and reports nothing back.
 */
#include "src/opener.h"

#include "shell/open_uri.h"

namespace telva {

void open_external(const std::string& url) {
  shell::open_with_system_handler(url);
}

}  // namespace telva
