#!/bin/sh
# Runs a test program under Wine, its output through a file. Wine's
# background processes, started along with the first program, would hold a
# pipe of CTest's open long after the program ended.
set -u
# A test that expects another DPI than 96 runs in the prefix set to it,
# beside the usual one (tools/test-windows.sh makes both).
if [ -n "${TELVA_EXPECT_DPI:-}" ] && [ "$TELVA_EXPECT_DPI" != 96 ]; then
  WINEPREFIX="${WINEPREFIX:?}-dpi$TELVA_EXPECT_DPI"
  if [ ! -d "$WINEPREFIX" ]; then
    echo "no Wine prefix at $TELVA_EXPECT_DPI DPI: $WINEPREFIX (tools/test-windows.sh makes it)"
    exit 1
  fi
  export WINEPREFIX
fi
log=$(mktemp)
wine "$@" >"$log" 2>&1
status=$?
# A failure without a word is Wine not starting the program, seen once in a
# fresh prefix; the program itself always reports. Tried once more, and said.
if [ "$status" -ne 0 ] && [ ! -s "$log" ]; then
  echo "wine exited $status without output; starting the program once more"
  wine "$@" >"$log" 2>&1
  status=$?
fi
cat "$log"
rm -f "$log"
exit "$status"
