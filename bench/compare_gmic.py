#!/usr/bin/env python3
"""Times the bitmap producers' pixel work of bench_bitmap against the same work done by G'MIC (the Debian
package gmic) in the same run, at 2048 x 2048, on one processor and on all of them, and prints pelpak's
median time over G'MIC's for every row (the goal is at most 1.0).

The pairs: the per-pixel expression 0.5 + 0.5 sin(x 0.05) cos(y 0.03) written to red, green and blue
(G'MIC's fill with the vector [v,v,v,1]); a box blur of radius 3 both ways (boxfilter 7); a 3 x 3
convolution (convolve with the same kernel); three octaves of simplex noise (turbulence with three
octaves, G'MIC's fractal noise); cells around 16 points (voronoi of 16 points). The blur and the
convolution work on red, green and blue only, so G'MIC gets a three-channel picture there. G'MIC's time is
its own tic/toc around the operation, without start-up or the making of the input picture.

Usage: bench/compare_gmic.py [path/to/bench_bitmap]   (default: build/bench/bench_bitmap)
RUNS sets the repetitions (default 5). One processor means OMP_NUM_THREADS=1 for G'MIC and a pool of one
for pelpak.
"""
import json
import os
import re
import shutil
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
RUNS = int(os.environ.get("RUNS", "5"))

PICTURE4 = "2048,2048,1,4"
PICTURE3 = "2048,2048,1,3 noise 1"
# kernel name in bench_bitmap: (input picture, operation) for G'MIC.
PAIRS = [
    ("Expression", "expression", PICTURE4, 'fill "v=0.5+0.5*sin(x*0.05)*cos(y*0.03);[v,v,v,1]"'),
    ("Blur3", "blur r3", PICTURE3, "boxfilter 7"),
    ("Convolution3x3", "convolution 3x3", PICTURE3 + " (0,-1,0;-1,4,-1;0,-1,0) mv[1] 0", "convolve[1] [0]"),
    ("Noise", "noise", PICTURE4, "turbulence 128,3"),
    ("Cells", "cells", "2048,2048 f \"!(x%512)&&!(y%512)\"", "voronoi"),
]


def pelpak_medians(bench):
    out = subprocess.run(
        [bench, f"--benchmark_repetitions={RUNS}", "--benchmark_report_aggregates_only=true",
         "--benchmark_format=json"], check=True, capture_output=True, text=True).stdout
    medians = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            name = b["run_name"].split("/")
            medians[(name[0][3:], name[1])] = b["real_time"]
    return medians


def gmic_median(picture, operation, threads):
    env = dict(os.environ)
    if threads:
        env["OMP_NUM_THREADS"] = str(threads)
    else:
        env.pop("OMP_NUM_THREADS", None)
    # The first pass warms up; the picture is made again before every timed pass.
    script = f"-v - repeat {RUNS + 1} {picture} tic {operation} toc rm done"
    err = subprocess.run(["gmic"] + split(script), env=env, capture_output=True, text=True).stderr
    times = [float(t) * 1000 for t in re.findall(r"Elapsed time: ([0-9.]+) s", err)]
    if len(times) < 2:
        raise RuntimeError(f"gmic printed no times for {operation}: {err[-400:]}")
    return statistics.median(times[1:])


def split(script):
    parts, current, quoted = [], "", False
    for ch in script:
        if ch == '"':
            quoted = not quoted
        elif ch == " " and not quoted:
            if current:
                parts.append(current)
            current = ""
        else:
            current += ch
    if current:
        parts.append(current)
    return parts


def main():
    bench = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build", "bench", "bench_bitmap")
    if not shutil.which("gmic"):
        sys.exit("gmic is not installed (apt-get install gmic)")
    medians = pelpak_medians(bench)
    print(f"{'work (2048 x 2048)':<18} {'processors':>10} {'pelpak ms':>10} {'gmic ms':>9} {'ratio':>6}")
    for kernel, label, picture, operation in PAIRS:
        for arg, threads, processors in (("1", 1, "1"), ("0", 0, "all")):
            ours = medians[(kernel, arg)]
            theirs = gmic_median(picture, operation, threads)
            print(f"{label:<18} {processors:>10} {ours:>10.1f} {theirs:>9.1f} {ours / theirs:>6.2f}")


if __name__ == "__main__":
    main()
