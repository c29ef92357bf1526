#!/usr/bin/env bash
# Installs what the program needs, builds it and starts it.
#   tools/run.sh                      the program against the bundled test
#                                     service, in a private network (as root,
#                                     or as a user where user namespaces are
#                                     allowed)
#   tools/run.sh -DTELVA_SERVICE_HOST=<host> [other CMake options]
#                                     the program for a real service host
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${TELVA_BUILD_DIR:-$top/build}
if [ $# -eq 0 ]; then
  "$top/tools/install-deps.sh" demo
  cmake -S "$top" -B "$build" -G Ninja >/dev/null
  ninja -C "$build" -j"$(nproc)" telva_e2e
  exec python3 "$top/tests/e2e/demo.py" --program "$build/src/telva_e2e" --work "$build/demo"
fi
"$top/tools/install-deps.sh" build
"$top/tools/build.sh" "$@"
exec "$build/src/telva"
