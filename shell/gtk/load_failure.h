#pragma once
// What kind of failure an engine error is.

#include <glib.h>

#include "shell/app.h"

namespace shell {

LoadFailureKind classify_load_error(const GError* error);

}  // namespace shell
