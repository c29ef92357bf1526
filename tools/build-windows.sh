#!/usr/bin/env bash
# Cross-builds the Windows program with mingw-w64, from a fresh clone:
#   tools/install-deps.sh windows   # once: the cross compiler (and Wine for the tests)
#   tools/build-windows.sh [-DTELVA_SERVICE_HOST=music.example.com ...]
# Gives build-windows/win/src/telva.exe with WebView2Loader.dll beside it, and
# in build-windows/win (tools/package-windows.sh): the setup program
# TELVA-<version>-windows-x64-setup.exe, the portable zip
# TELVA-<version>-windows-x64.zip and the debug symbols in
# TELVA-<version>-windows-x64-symbols.zip, signed when TELVA_SIGN_CERT is set
# (tools/sign-windows.sh). The folder is $TELVA_WINDOWS_BUILD_DIR when set. The
# WebView2 SDK is restored from its NuGet package with dotnet while
# configuring, into the build folder.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${TELVA_WINDOWS_BUILD_DIR:-$top/build-windows}
jobs=${TELVA_JOBS:-$(nproc)}

# The generators run while building, so they are built for this machine.
# Both trees are presets of CMakePresets.json, in folders below $out.
cmake -S "$top" --preset windows-host -B "$out/host" >/dev/null
ninja -C "$out/host" -j"$jobs" telva_embed telva_hostgen

cmake -S "$top" --preset windows -B "$out/win" -DTELVA_HOST_TOOLS_DIR="$out/host/tools" "$@" >/dev/null
ninja -C "$out/win" -j"$jobs"
ninja -C "$out/win" packages
ls "$out/win"/TELVA-*-windows-x64*.{exe,zip}
