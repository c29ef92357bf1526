#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian 12 machine.
# Usage: tools/install-deps.sh [build|demo|windows|test]
#   build: the Linux program; demo: and what runs it against the bundled test
#   service; windows: what cross-builds and packs the Windows program
#   (tools/build-windows.sh; it also needs dotnet, which Debian does not
#   carry); test (the default): all of these and what the tests run.
set -euo pipefail
what=${1:-test}

build_pkgs=(
  cmake ninja-build g++ pkg-config python3
  libwebkit2gtk-4.1-dev libgtk-3-dev libicu-dev libbrotli-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  dpkg-dev file
)
run_pkgs=(
  bubblewrap xdg-dbus-proxy dbus fonts-dejavu-core glib-networking ca-certificates
  # What the engine's players need for the streams services send (AAC and
  # Opus, mostly through Media Source Extensions): the decoders of libav and
  # the parsers of plugins-bad, which the engine only recommends. The .deb
  # depends on the same set (CMakeLists.txt; tests/packaging checks it).
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav gstreamer1.0-plugins-bad
  # Where the sound goes: the desktop's sound server (PulseAudio, or PipeWire
  # in its place), else the sound card. Without either the engine plays into
  # a silent sink.
  gstreamer1.0-pulseaudio gstreamer1.0-alsa
)
demo_pkgs=(
  xvfb xauth xdotool x11-utils imagemagick openbox wmctrl
  iproute2 openssl util-linux procps psmisc
)
test_pkgs=(
  "${demo_pkgs[@]}"
  clang-14 libclang-rt-14-dev libfuzzer-14-dev clang-format
  chromium nlohmann-json3-dev
  desktop-file-utils appstream
  # gdbus and dbus-monitor drive and watch the session bus in the e2e cases;
  # Debian's python3 with GLib's bindings stands in for logind and for a
  # desktop notification service, watches the network monitor, and walks the
  # accessibility bus as a screen reader does (through GObject introspection).
  libglib2.0-bin dbus-bin python3-gi at-spi2-core gir1.2-atspi-2.0
  # The e2e player case makes its stream fixtures (and the benchmark's soak its tracks).
  ffmpeg
  # The benchmark's look into the page process's C heap (bench.py --heaptrack).
  heaptrack gdb
  # The Windows program's tests run under Wine.
  wine wine64 icoutils
)
windows_pkgs=(
  g++-mingw-w64-x86-64-posix mingw-w64-tools nlohmann-json3-dev
  # The setup program, and its signature when a certificate is given.
  nsis osslsigncode
)

pkgs=("${build_pkgs[@]}")
[ "$what" = windows ] || pkgs+=("${run_pkgs[@]}")
case "$what" in build|demo) ;; *) pkgs+=("${windows_pkgs[@]}") ;; esac
if [ "$what" = demo ]; then pkgs+=("${demo_pkgs[@]}"); fi
if [ "$what" = test ]; then
  pkgs+=("${test_pkgs[@]}")
  # Node.js may come from elsewhere than Debian; npm then comes with it.
  command -v npm >/dev/null 2>&1 || pkgs+=(nodejs npm)
fi

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo=sudo
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The public player code the e2e test service serves to its pages, pinned by
# tests/e2e/package-lock.json; the cases themselves run without a network.
if [ "$what" = test ]; then
  e2e=$(cd "$(dirname "$0")/../tests/e2e" && pwd)
  # npm ci only when a package of the lock is missing or of another version.
  if ! python3 - "$e2e" <<'EOF_LOCK'
import json, os, sys
top = sys.argv[1]
with open(os.path.join(top, "package-lock.json")) as f:
    lock = json.load(f)
for path, meta in lock["packages"].items():
    if not path:  # the root: tests/e2e itself
        continue
    try:
        with open(os.path.join(top, path, "package.json")) as f:
            have = json.load(f)["version"]
    except (OSError, ValueError, KeyError):
        sys.exit(1)
    if have != meta["version"]:
        sys.exit(1)
EOF_LOCK
  then
    (cd "$e2e" && npm ci --no-audit --no-fund)
  fi
fi
