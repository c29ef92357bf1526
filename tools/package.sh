#!/usr/bin/env bash
# Builds the .deb of the program: tools/package.sh [-DTELVA_SERVICE_HOST=<host>] ...
# The package lands in ${TELVA_BUILD_DIR:-build-package}/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${TELVA_BUILD_DIR:-$top/build-package}
"$top/tools/install-deps.sh" build
cmake -S "$top" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF "$@" >/dev/null
ninja -C "$out" telva
(cd "$out" && cpack -G DEB)
ls "$out"/telva_*.deb
