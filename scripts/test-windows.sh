#!/usr/bin/env bash
# Runs the Windows build's unit and scene tests under Wine, in a window under Xvfb: a Wine prefix in the
# build folder (build-win/wine), one persistent wineserver for every test (a Wine start-up then costs a
# tenth of a second), crash dialogs off and no window manager delays. Scene captures are compared with the
# same reference images as on Linux. Build first with scripts/build-windows.sh.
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

export WINEPREFIX="$out/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64

xvfb_pid=""
cleanup() {
  # Only what this script started: the prefix's own wineserver and the X server by its process id.
  wineserver -k >/dev/null 2>&1 || true
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT

# An X server of our own; it picks a free display number itself.
exec 3< <(Xvfb -displayfd 1 -nolisten tcp -screen 0 1280x1024x24 2>/dev/null & echo "pid $!")
display=""
for _ in 1 2; do
  read -r line <&3 || break
  case "$line" in
    pid\ *) xvfb_pid=${line#pid } ;;
    *) display=$line ;;
  esac
done
if [ -z "${display:-}" ]; then
  echo "test-windows: Xvfb did not start" >&2
  exit 1
fi
export DISPLAY=":$display"

# A server started without this display would keep later runs window-less: wait for any of ours to end.
wineserver -w </dev/null >/dev/null 2>&1 || true
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "test-windows: making the Wine prefix $WINEPREFIX"
fi
wineserver -p </dev/null >/dev/null 2>&1
wine cmd /c exit </dev/null >/dev/null 2>&1 || true
# No window manager here: unmanaged windows close at once. A crash ends the process instead of a dialog.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f </dev/null >/dev/null 2>&1

export PEL_SCENE_DISPLAY="$DISPLAY"
start=$(date +%s)
status=0
ctest --test-dir "$out" --output-on-failure -j"$jobs" --timeout 300 "$@" || status=$?
echo "test-windows: tests took $(( $(date +%s) - start )) s"
exit $status
