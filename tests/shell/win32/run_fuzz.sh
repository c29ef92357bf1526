#!/usr/bin/env bash
# Runs each Windows-input fuzzer for a bounded time.
# Usage: tests/shell/win32/run_fuzz.sh <build-dir> [seconds each]   (configured with -DTELVA_FUZZ=ON)
set -euo pipefail
build=${1:?usage: run_fuzz.sh <build-dir> [seconds]}
seconds=${2:-30}
here=$(cd "$(dirname "$0")" && pwd)
status=0
for name in activation_payload_fuzz command_line_fuzz proxy_list_fuzz; do
  fuzzer="$build/tests/shell/win32/$name"
  [ -x "$fuzzer" ] || { echo "no fuzzer at $fuzzer" >&2; exit 2; }
  work=$(mktemp -d)
  mkdir -p "$work/corpus" "$work/artifacts"
  cp "$here"/fuzz_corpus/* "$work/corpus/"
  rc=0
  "$fuzzer" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$work/artifacts/" -print_final_stats=1 "$work/corpus" >"$work/log" 2>&1 || rc=$?
  echo "-- $name"
  grep -E '^(stat::number_of_executed_units|SUMMARY)' "$work/log" || true
  if [ "$rc" -ne 0 ]; then
    echo "$name failed (exit $rc)" >&2
    for f in "$work"/artifacts/*; do [ -e "$f" ] && { od -c "$f" | head -5 >&2; cp "$f" "$build/"; }; done
    tail -30 "$work/log" >&2
    status=1
  fi
  rm -rf "$work"
done
[ "$status" -eq 0 ] && echo "Windows-input fuzz runs passed: ${seconds}s each without a failure"
exit "$status"
