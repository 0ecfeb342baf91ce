#!/usr/bin/env bash
# Runs the Windows build's unit and scene tests under Wine, in a window under Xvfb (the session of
# scripts/wine-session.sh: a Wine prefix in build-win/wine, one persistent wineserver, crash dialogs off).
# Scene captures are compared with the same reference images as on Linux. Build first with
# scripts/build-windows.sh.
# Usage: bash scripts/test-windows.sh [extra ctest options, e.g. -R scene_]
set -euo pipefail
cd "$(dirname "$0")/.."
out="$(pwd)/build-win"
if [ ! -f "$out/pelpak.exe" ] || [ ! -f "$out/CTestTestfile.cmake" ]; then
  echo "test-windows: no Windows build in $out (run bash scripts/build-windows.sh first)" >&2
  exit 1
fi
jobs=${PEL_JOBS:-$(nproc 2>/dev/null || echo 2)}
if [ "$jobs" -gt 6 ]; then jobs=6; fi

# shellcheck source=scripts/wine-session.sh
source scripts/wine-session.sh
wine_session_start "$out"

export PEL_SCENE_DISPLAY="$DISPLAY"
start=$(date +%s)
status=0
ctest --test-dir "$out" --output-on-failure -j"$jobs" --timeout 300 "$@" || status=$?
# Under load Wine now and then fails to start a process. When every failure is such a start (no output at
# all), those tests run once more, one at a time; any other failure fails the run as it is.
if [ $status -ne 0 ]; then
  mapfile -t unstarted < <(python3 scripts/wine-start-failures.py "$out")
  failed=$(grep -c . "$out/Testing/Temporary/LastTestsFailed.log" || true)
  if [ ${#unstarted[@]} -gt 0 ] && [ "${#unstarted[@]}" -eq "$failed" ]; then
    echo "test-windows: Wine did not start ${unstarted[*]}; running them again"
    regex="^($(printf '%s\n' "${unstarted[@]}" | sed 's/[][\.*^$+?(){}|]/\\&/g' | paste -sd'|'))\$"
    status=0
    ctest --test-dir "$out" --output-on-failure --timeout 300 -R "$regex" || status=$?
  fi
fi
echo "test-windows: tests took $(( $(date +%s) - start )) s"
exit $status
