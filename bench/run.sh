#!/usr/bin/env bash
# Installs what the benchmark needs, builds it and runs it (as root):
#   bench/run.sh [--runs 5] [--soak-minutes 2] [--cores 2,4,all]   (README: the benchmark)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${TELVA_BENCH_BUILD_DIR:-$top/build-bench}
"$top/tools/install-deps.sh" test
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$build" telva_e2e telva_floor navigation_bench
exec python3 "$top/bench/bench.py" "$build" "$@"
