#!/usr/bin/env bash
# Fails, naming each place, where a C or C++ source departs from .clang-format
# (the vendored SDK headers aside). With --fix, formats them in place.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h' | grep -v '^shell/win32/sdk/')
if [ "${1:-}" = --fix ]; then
  clang-format -i "${files[@]}"
else
  clang-format --dry-run --Werror "${files[@]}"
fi
