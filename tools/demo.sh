#!/usr/bin/env bash
# Runs the test build of the program against the bundled test service, in a
# private network, on your display (or a private Xvfb when there is none).
# Usage: tools/demo.sh [build-dir]    (needs root or user namespaces; build
# the program first: cmake -S . -B build -G Ninja && ninja -C build telva_e2e)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
program=$build/src/telva_e2e
if [ ! -x "$program" ]; then
  echo "demo: $program not found; build it with: ninja -C $build telva_e2e" >&2
  exit 1
fi
exec python3 "$root/tests/e2e/demo.py" --program "$program" --work "$build/demo"
