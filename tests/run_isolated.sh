#!/usr/bin/env bash
# Runs a test on its own virtual X server with its own home and XDG folders,
# so the engine's data and cache never leak between runs.
set -euo pipefail
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir"/{home,data,cache,config,runtime}
chmod 700 "$dir/runtime"
export HOME=$dir/home XDG_DATA_HOME=$dir/data XDG_CACHE_HOME=$dir/cache \
  XDG_CONFIG_HOME=$dir/config XDG_RUNTIME_DIR=$dir/runtime
unset WAYLAND_DISPLAY
# Each test on a session bus of its own, as a desktop session has one.
exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$@"
