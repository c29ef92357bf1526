#pragma once

#include <string>
#include <string_view>

namespace telva {

// A document-start script that, on a page whose address begins with
// `splash_prefix`, asks the engine to connect to `service_origin` ahead of
// its first request; elsewhere it does nothing.
std::string preconnect_script(std::string_view splash_prefix, std::string_view service_origin);

// `text` as a JavaScript string literal, safe inside any script.
std::string js_string(std::string_view text);

}  // namespace telva
