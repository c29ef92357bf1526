#!/usr/bin/env bash
# Installs what the program needs, builds it and starts it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/install-deps.sh" build
"$top/tools/build.sh" "$@"
exec "${TELVA_BUILD_DIR:-$top/build}/src/telva"
