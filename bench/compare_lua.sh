#!/usr/bin/env bash
# Times the VM kernels on the run form of bench_vm and the same kernels in lua5.4 and luajit -joff (its
# interpreter), and prints pelpak's time over each for every kernel (medians of RUNS runs; the goal is at
# most 1.0). The luajit twin of a kernel is bench/luajit/NAME.lua where lua5.4's syntax differs (bitwise
# operators), else the lua5.4 script itself. Without luajit installed its columns are left out.
# Usage: bench/compare_lua.sh [path/to/bench_vm]   (default: build-vm/bench/bench_vm beside this folder)
# With PLAYER=path/to/pelpak and PELTOOL=path/to/peltool it also times the kernel projects of
# examples/bench run once by the player (under xvfb-run without a display), less the time the player takes
# for an empty project (start-up, one frame, exit).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bench=${1:-$here/../build-vm/bench/bench_vm}
runs=${RUNS:-5}
lua=${LUA:-lua5.4}
luajit=${LUAJIT:-luajit}
command -v "$luajit" > /dev/null || luajit=
[ -x "$bench" ] || { echo "no benchmark binary at $bench (build the bench_vm target)" >&2; exit 1; }
command -v "$lua" > /dev/null || { echo "$lua is not installed" >&2; exit 1; }

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Median wall time in ms of RUNS runs of a command.
time_ms() {
  for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    "$@" > /dev/null
    echo "$(( ($(date +%s%N) - start) / 1000 ))"
  done | median | awk '{ printf "%.1f", $1 / 1000 }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

if [ -n "$luajit" ]; then
  printf '%-14s %10s %10s %7s %10s %7s\n' kernel pelpak_ms lua_ms ratio jit_ms ratio
else
  printf '%-14s %10s %10s %7s\n' kernel pelpak_ms lua_ms ratio
fi
for pair in FloatLoop:float_loop IntLoop:int_loop PropertyLoop:property_loop Fib:fib ArrayLoop:array_loop \
            ObjectLoop:object_loop MathLoop:math_loop TextLoop:text_loop; do
  kernel=${pair%%:*}
  name=${pair##*:}
  script=$here/lua/$name.lua
  pel=$("$bench" --benchmark_filter="^$kernel/Compiled" --benchmark_repetitions="$runs" \
          --benchmark_report_aggregates_only=true --benchmark_format=json 2> /dev/null |
        python3 -c 'import json, sys
d = json.load(sys.stdin)
print([b["real_time"] for b in d["benchmarks"] if b.get("aggregate_name") == "median"][0])')
  luams=$(time_ms "$lua" "$script")
  if [ -n "$luajit" ]; then
    jitscript=$script
    [ -f "$here/luajit/$name.lua" ] && jitscript=$here/luajit/$name.lua
    jitms=$(time_ms "$luajit" -joff "$jitscript")
    printf '%-14s %10.1f %10.1f %7s %10.1f %7s\n' "$kernel" "$pel" "$luams" "$(ratio "$pel" "$luams")" "$jitms" \
      "$(ratio "$pel" "$jitms")"
  else
    printf '%-14s %10.1f %10.1f %7s\n' "$kernel" "$pel" "$luams" "$(ratio "$pel" "$luams")"
  fi
done

if [ -n "${PLAYER:-}" ] && [ -n "${PELTOOL:-}" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  wrap=()
  [ -n "${DISPLAY:-}" ] || wrap=(xvfb-run -a)
  play() {
    for _ in $(seq "$runs"); do
      start=$(date +%s%N)
      "${wrap[@]}" "$PLAYER" "$1" --frames 1 -s > /dev/null
      echo "$(( ($(date +%s%N) - start) / 1000 ))"
    done | median | awk '{ printf "%.1f", $1 / 1000 }'
  }
  echo '{"class": "TPelApplication"}' > "$work/empty.json"
  "$PELTOOL" build "$work/empty.json" -o "$work/empty.dat"
  empty=$(play "$work/empty.dat")
  printf '\n%-14s %12s %12s %8s   (empty project: %s ms)\n' project player_ms lua_ms ratio "$empty"
  for name in float_loop int_loop property_loop fib; do
    "$PELTOOL" build "$here/../examples/bench/$name.json" -o "$work/$name.dat"
    player=$(awk -v a="$(play "$work/$name.dat")" -v b="$empty" 'BEGIN { printf "%.1f", a - b }')
    luams=$(for _ in $(seq "$runs"); do
              start=$(date +%s%N)
              "$lua" "$here/lua/$name.lua" > /dev/null
              echo "$(( ($(date +%s%N) - start) / 1000 ))"
            done | median | awk '{ printf "%.1f", $1 / 1000 }')
    printf '%-14s %12.1f %12.1f %8.2f\n' "$name" "$player" "$luams" "$(awk -v a="$player" -v b="$luams" 'BEGIN { print a / b }')"
  done
fi
