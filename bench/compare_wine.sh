#!/usr/bin/env bash
# The built-in demo on the Linux build and on the Windows build under Wine, on the same machine in the same
# run: start-up (from starting the process to the end of its first frame, sound off) and the frame time
# the player reports for 300 frames of 0.02 s, each the median of RUNS runs, with Windows over Linux as a
# ratio. Both run on Mesa's llvmpipe under Xvfb, so the ratio is what Wine and the Win32 half cost.
# Usage: bench/compare_wine.sh [linux-build-dir] [windows-build-dir]   (default: build build-win)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
linux=$(cd "${1:-$root/build}" && pwd)
windows=$(cd "${2:-$root/build-win}" && pwd)
runs=${RUNS:-7}
[ -x "$linux/pelpak" ] || { echo "compare_wine: no Linux player at $linux/pelpak" >&2; exit 1; }
[ -f "$windows/pelpak.exe" ] || { echo "compare_wine: no Windows player at $windows/pelpak.exe" >&2; exit 1; }

# shellcheck source=../scripts/wine-session.sh
source "$root/scripts/wine-session.sh"
wine_session_start "$windows"

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
startup_ms() {  # player...
  local start
  start=$(date +%s%N)
  "$@" --frames 1 -s >/dev/null 2>&1
  echo "$(( ($(date +%s%N) - start) / 1000000 ))"
}
frame_ms() {  # player...
  "$@" --frames 300 --step 0.02 -s --stats 2>&1 | sed -n 's/.*frame time median \([0-9.]*\) ms.*/\1/p'
}

echo "compare_wine: $runs runs of each (start-up, then 300 frames)"
linux_start=$(for _ in $(seq "$runs"); do startup_ms "$linux/pelpak"; done | median)
wine_start=$(for _ in $(seq "$runs"); do startup_ms wine "$windows/pelpak.exe"; done | median)
linux_frame=$(for _ in $(seq "$runs"); do frame_ms "$linux/pelpak"; done | median)
wine_frame=$(for _ in $(seq "$runs"); do frame_ms wine "$windows/pelpak.exe"; done | median)
[ -n "$linux_frame" ] && [ -n "$wine_frame" ] || { echo "compare_wine: a player printed no frame time" >&2; exit 1; }

printf '%-22s %10s %10s %8s\n' "built-in demo" linux wine ratio
printf '%-22s %10.0f %10.0f %8.2f\n' "start-up (ms)" "$linux_start" "$wine_start" \
  "$(awk -v a="$wine_start" -v b="$linux_start" 'BEGIN { print a / b }')"
printf '%-22s %10.2f %10.2f %8.2f\n' "frame time (ms)" "$linux_frame" "$wine_frame" \
  "$(awk -v a="$wine_frame" -v b="$linux_frame" 'BEGIN { print a / b }')"
