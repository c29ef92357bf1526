#pragma once
// The shell and the program name addresses shell::Url: the URL library's
// type, brought into the shell's namespace here and nowhere else.

#include "url/url.h"

namespace shell {

using url::Url;

}  // namespace shell
