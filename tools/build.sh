#!/usr/bin/env bash
# Configures and builds the program in build/ (or $TELVA_BUILD_DIR).
# Extra arguments go to CMake, e.g. -DTELVA_SERVICE_HOST=music.example.com
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${TELVA_BUILD_DIR:-$top/build}
cmake -S "$top" -B "$build" -G Ninja "$@" >/dev/null
ninja -C "$build" -j"$(nproc)"
