#!/usr/bin/env bash
# Installs what the tests need, checks the sources against .clang-format,
# builds and runs every test:
#   1. the readers of outside input (URLs, the asset table, activation
#      payloads, proxy replies and lists, download names) and their tests
#      under AddressSanitizer and UBSan; the shell's teardown test under
#      AddressSanitizer and under ThreadSanitizer;
#   2. the URL fuzz target for a bounded time (TELVA_FUZZ_SECONDS, 60);
#   3. the whole project's tests, end-to-end ones included (they need root
#      for their private network; elsewhere they skip);
#   4. the Windows program, cross-built, its Win32 parts under Wine.
# Under CI (CI set, and not 0 or false) nothing may skip: a test whose
# prerequisite is missing fails and names it, and a skipped test fails the run.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${TELVA_TEST_BUILD_ROOT:-$top}
jobs=$(nproc)
"$top/tools/install-deps.sh" test

under_ci() { case "${CI:-}" in "" | 0 | false) return 1 ;; esac; }

# ctest counts a skipped test as no failure; under CI it is one.
run_ctest() {
  local log
  log=$(mktemp)
  local status=0
  ctest "$@" --output-on-failure 2>&1 | tee "$log" || status=$?
  if [ "$status" -eq 0 ] && under_ci && grep -q '^The following tests did not run:' "$log"; then
    echo "FAIL: tests skipped under CI (CI=$CI); each names what it lacks above"
    status=1
  fi
  rm -f "$log"
  return "$status"
}

# Each build is a preset of CMakePresets.json, in a folder below $out.
# The presets give BUILD_TESTING each time: a tree that tools/build.sh
# configured has it off.
configure() { cmake -S "$top" --preset "$1" -B "$2" >/dev/null; }

echo "== The sources follow .clang-format"
"$top/tools/check-format.sh"

echo "== Readers of outside input under AddressSanitizer and UndefinedBehaviorSanitizer"
configure asan "$out/build-asan"
ninja -C "$out/build-asan" -j"$jobs"
run_ctest --test-dir "$out/build-asan"

echo "== The shell's teardown under AddressSanitizer and ThreadSanitizer"
# Only the shell, its backend and its own tests, once per sanitizer: a
# handle kept past the event loop by another thread, and the threads the
# application owns, stopped and joined.
for build in shell-asan shell-tsan; do
  tree="$out/build-$build"
  configure "$build" "$tree"
  ninja -C "$tree" -j"$jobs" shell_ownership_test shell_tasks_test
  run_ctest --test-dir "$tree"
done

echo "== URL fuzz target"
configure fuzz "$out/build-fuzz"
ninja -C "$out/build-fuzz" -j"$jobs" url_fuzz
run_ctest --test-dir "$out/build-fuzz" -R url_fuzz
"$top/tests/url/run_fuzz.sh" "$out/build-fuzz" "${TELVA_FUZZ_SECONDS:-60}"

# ---- Windows-input fuzz targets, in the same fuzz tree ----
echo "== Windows-input fuzz targets"
ninja -C "$out/build-fuzz" -j"$jobs" activation_payload_fuzz command_line_fuzz proxy_list_fuzz
run_ctest --test-dir "$out/build-fuzz" -R '_fuzz_seeds$'
"$top/tests/shell/win32/run_fuzz.sh" "$out/build-fuzz" "${TELVA_WINDOWS_FUZZ_SECONDS:-30}"
# ---- end of the Windows-input fuzz targets ----

echo "== All tests"
configure dev "$out/build"
ninja -C "$out/build" -j"$jobs"
run_ctest --test-dir "$out/build"

echo "== Windows program: cross build, Win32 tests under Wine"
"$top/tools/test-windows.sh"
