#!/usr/bin/env bash
# Renders 60 s of the 32-voice orchestra with bench_audio (the synthesizer alone) and with Csound
# (bench/csound/synth32.csd, the same voices: two oscillators, two envelopes, an LFO on the pan, a
# resonant low-pass, echo on two channels, control rate 100 Hz, no output file), in the same run, and
# prints each as a multiple of real time with pelpak's time over Csound's (medians of RUNS runs; the goal
# is at most 1.0).
# Usage: bench/compare_csound.sh [path/to/bench_audio]   (default: build/bench/bench_audio)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bench=${1:-$here/../build/bench/bench_audio}
runs=${RUNS:-5}
[ -x "$bench" ] || { echo "no benchmark binary at $bench (build the bench_audio target)" >&2; exit 1; }
command -v csound > /dev/null || { echo "csound is not installed (bash scripts/install-deps.sh)" >&2; exit 1; }

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

pel=$("$bench" --benchmark_filter=BM_Synth32Voices --benchmark_repetitions="$runs" \
        --benchmark_report_aggregates_only=true --benchmark_format=json 2> /dev/null |
      python3 -c 'import json, sys
d = json.load(sys.stdin)
print([b["real_time"] for b in d["benchmarks"] if b.get("aggregate_name") == "median"][0])')
cs=$(for _ in $(seq "$runs"); do
       start=$(date +%s%N)
       csound "$here/csound/synth32.csd" > /dev/null 2>&1
       echo "$(( ($(date +%s%N) - start) / 1000 ))"
     done | median | awk '{ printf "%.1f", $1 / 1000 }')
printf '%-10s %10s %12s\n' renderer ms realtime_x
printf '%-10s %10.1f %12.1f\n' pelpak "$pel" "$(awk -v t="$pel" 'BEGIN { print 60000 / t }')"
printf '%-10s %10.1f %12.1f\n' csound "$cs" "$(awk -v t="$cs" 'BEGIN { print 60000 / t }')"
printf 'pelpak / csound time: %.2f\n' "$(awk -v a="$pel" -v b="$cs" 'BEGIN { print a / b }')"
