#!/usr/bin/env bash
# Runs the URL fuzzer for a bounded time.
# Usage: tests/url/run_fuzz.sh <build-dir> [seconds]   (build configured with -DTELVA_FUZZ=ON)
# The seed corpus is the committed inputs plus, when the data is there, every
# input of the web-platform-tests URL files. New inputs go to a scratch folder.
set -euo pipefail
build=${1:?usage: run_fuzz.sh <build-dir> [seconds]}
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
fuzzer="$build/tests/url/url_fuzz"
[ -x "$fuzzer" ] || { echo "no fuzzer at $fuzzer (configure with -DTELVA_FUZZ=ON and build url_fuzz)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" "$work/artifacts"
cp "$here"/fuzz_corpus/* "$work/corpus/"
wpt=${TELVA_WPT_URL_DIR:-$here/../../../shared/testdata/wpt-url}
if [ -f "$wpt/urltestdata.json" ] && command -v python3 >/dev/null; then
  python3 - "$wpt" "$work/corpus" <<'PY'
import json, os, sys
wpt, out = sys.argv[1], sys.argv[2]
n = 0
for name, key in (("urltestdata.json", "input"), ("toascii.json", "input")):
    path = os.path.join(wpt, name)
    if not os.path.exists(path):
        continue
    for case in json.load(open(path, encoding="utf-8")):
        if isinstance(case, dict) and isinstance(case.get(key), str):
            with open(os.path.join(out, "wpt_%04d" % n), "wb") as f:
                f.write(case[key].encode("utf-8", "surrogatepass"))
            n += 1
print("seeded %d inputs from %s" % (n, wpt))
PY
fi

status=0
"$fuzzer" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
  -dict="$here/url.dict" -artifact_prefix="$work/artifacts/" -print_final_stats=1 "$work/corpus" \
  >"$work/log" 2>&1 || status=$?
grep -E '^(#[0-9]+[[:space:]]+(INITED|DONE)|stat::number_of_executed_units|stat::peak_rss_mb|SUMMARY)' "$work/log" || true
if [ "$status" -ne 0 ]; then
  echo "fuzzer failed (exit $status); crashing inputs:" >&2
  for f in "$work"/artifacts/*; do [ -e "$f" ] && { echo "$f" >&2; od -c "$f" | head -5 >&2; cp "$f" "$build/" && echo "copied to $build/$(basename "$f")" >&2; }; done
  tail -40 "$work/log" >&2
  exit 1
fi
echo "fuzz run passed: ${seconds}s without a failure"
