#!/usr/bin/env python3
"""Runs one audio scene test: builds tests/scenes/NAME.json with peltool, runs
pelpak --step S --frames N --audio-out OUT.wav under a private Xvfb and checks the WAV (32-bit float
stereo at 44,100 Hz) with the --check items below. Times are seconds in the WAV, CH is L or R.

  silent:T0:T1            every sample of both channels in [T0, T1) is exactly 0
  peak:T0:T1:CH:V:TOL     the largest magnitude in the window is V within TOL
  pitch:T0:T1:CH:HZ       the strongest frequency near HZ (0.8 .. 1.25 x HZ, Hann-windowed DFT) is HZ within
                          0.5 %, and the octave below is at most a tenth as strong (no octave error)
  onset:CH:T:TOL          the first sample above 1e-4 in magnitude is at T within TOL
  end:CH:T:TOL            the last sample above 1e-4 in magnitude is at T within TOL
  partial:T0:T1:CH:HZ:T2:T3:CH2:MAX   the DFT magnitude at HZ in the second window is at most MAX times
                          the one in the first window
  twice                   a second run writes the same bytes

Only the Python standard library is used, so the DFT is a small direct one over a few thousand samples.
"""

import argparse
import array
import math
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_scene import (build_project, player_env, run_program, start_private_x_server,  # noqa: E402
                       stop_private_x_server)

RATE = 44100


def read_wav(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        sys.exit(f"{path}: not a WAV file")
    pos = 12
    fmt = None
    samples = None
    while pos + 8 <= len(data):
        kind, size = struct.unpack("<4sI", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + size]
        if kind == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16])
        elif kind == b"data":
            samples = array.array("f")
            samples.frombytes(body)
        pos += 8 + size + (size & 1)
    if fmt != (3, 2, RATE, RATE * 8, 8, 32) or samples is None:
        sys.exit(f"{path}: expected 32-bit float stereo at {RATE} Hz, got format {fmt}")
    return samples[0::2], samples[1::2]


def window(channels, ch, t0, t1):
    samples = channels[0 if ch == "L" else 1]
    return samples[int(round(t0 * RATE)):int(round(t1 * RATE))]


def magnitude(samples, hertz):
    """Hann-windowed DFT magnitude at one frequency (Goertzel), normalised by the window's sum."""
    n = len(samples)
    if n == 0:
        return 0.0
    coefficient = 2 * math.cos(2 * math.pi * hertz / RATE)
    s1 = s2 = 0.0
    weight = 0.0
    for i, x in enumerate(samples):
        w = 0.5 - 0.5 * math.cos(2 * math.pi * i / (n - 1)) if n > 1 else 1.0
        weight += w
        s0 = x * w + coefficient * s1 - s2
        s2, s1 = s1, s0
    power = s1 * s1 + s2 * s2 - coefficient * s1 * s2
    return 2 * math.sqrt(max(power, 0.0)) / weight


def check(channels, item, duration):
    kind, *rest = item.split(":")
    if kind == "silent":
        t0, t1 = float(rest[0]), float(rest[1])
        for ch in "LR":
            loud = max((abs(x) for x in window(channels, ch, t0, t1)), default=0.0)
            if loud != 0.0:
                return f"{ch} not silent in [{t0}, {t1}): peak {loud:.3g}"
        return None
    if kind == "peak":
        t0, t1, ch, value, tolerance = float(rest[0]), float(rest[1]), rest[2], float(rest[3]), float(rest[4])
        peak = max((abs(x) for x in window(channels, ch, t0, t1)), default=0.0)
        if abs(peak - value) > tolerance:
            return f"{ch} peak in [{t0}, {t1}) is {peak:.5f}, expected {value} +- {tolerance}"
        return None
    if kind == "pitch":
        t0, t1, ch, hertz = float(rest[0]), float(rest[1]), rest[2], float(rest[3])
        samples = window(channels, ch, t0, t1)[:6000]
        candidates = [hertz * (0.8 + 0.45 * k / 180) for k in range(181)]
        best = max(candidates, key=lambda f: magnitude(samples, f))
        if abs(best - hertz) > hertz * 0.005:
            return f"{ch} pitch in [{t0}, {t1}) is {best:.1f} Hz, expected {hertz} Hz"
        if magnitude(samples, hertz / 2) > 0.1 * magnitude(samples, best):
            return f"{ch} in [{t0}, {t1}) has a strong component an octave below {hertz} Hz"
        return None
    if kind in ("onset", "end"):
        ch, at, tolerance = rest[0], float(rest[1]), float(rest[2])
        samples = channels[0 if ch == "L" else 1]
        loud = [i for i, x in enumerate(samples) if abs(x) > 1e-4]
        if not loud:
            return f"{ch} is silent throughout"
        found = (loud[0] if kind == "onset" else loud[-1]) / RATE
        if abs(found - at) > tolerance:
            return f"{ch} {kind} at {found:.4f} s, expected {at} +- {tolerance}"
        return None
    if kind == "partial":
        t0, t1, ch, hertz, t2, t3, ch2, most = (float(rest[0]), float(rest[1]), rest[2], float(rest[3]),
                                                float(rest[4]), float(rest[5]), rest[6], float(rest[7]))
        first = magnitude(window(channels, ch, t0, t1)[:6000], hertz)
        second = magnitude(window(channels, ch2, t2, t3)[:6000], hertz)
        if first <= 0 or second > most * first:
            return f"{hertz} Hz: {second:.4g} in the second window against {first:.4g} in the first (at most {most}x)"
        return None
    return f"unknown check {item!r}"


def run_player(args, project, wav):
    if os.path.exists(wav):
        os.remove(wav)
    command = [args.pelpak, project, "--step", str(args.step), "--frames", str(args.frames), "--audio-out", wav]
    command += args.extra
    result = run_program(command, capture_output=True, text=True, env=player_env(), timeout=120)
    if result.returncode != 0:
        sys.exit(f"pelpak failed with status {result.returncode}:\n{result.stderr}")
    if not os.path.exists(wav):
        sys.exit("pelpak wrote no WAV file")
    with open(wav, "rb") as f:
        return f.read()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--peltool", required=True)
    parser.add_argument("--pelpak", required=True)
    parser.add_argument("--scene-dir", required=True)
    parser.add_argument("--out-dir", required=True)
    parser.add_argument("--name", required=True)
    parser.add_argument("--frames", type=int, default=50)
    parser.add_argument("--step", type=float, default=0.02)
    parser.add_argument("--check", action="append", default=[])
    parser.add_argument("--scene", help="the project file when it is not NAME.json of the scene folder")
    parser.add_argument("--raw-project", action="store_true", help="run the scene file as it is (a text project)")
    parser.add_argument("extra", nargs="*", help="more pelpak arguments (after --)")
    args = parser.parse_args()

    server = start_private_x_server()
    try:
        os.makedirs(args.out_dir, exist_ok=True)
        scene = os.path.join(args.scene_dir, args.scene or f"{args.name}.json")
        project = scene if args.raw_project else os.path.join(args.out_dir, f"{args.name}.dat")
        if not args.raw_project:
            build_project(args.peltool, scene, project)
        wav = os.path.join(args.out_dir, f"{args.name}.wav")
        first = run_player(args, project, wav)
        channels = read_wav(wav)
        duration = len(channels[0]) / RATE
        expected = args.frames * args.step
        if abs(duration - expected) > 1.0 / RATE:
            sys.exit(f"the WAV holds {duration:.5f} s, expected {expected:.5f} s ({args.frames} frames of {args.step} s)")
        failures = []
        for item in args.check:
            if item == "twice":
                if run_player(args, project, wav + ".again.wav") != first:
                    failures.append("a second run wrote different bytes")
                continue
            problem = check(channels, item, duration)
            if problem:
                failures.append(f"{item}: {problem}")
        if failures:
            sys.exit("\n".join(failures))
        print(f"{args.name}: {len(args.check)} checks passed on {duration:.2f} s of audio")
    finally:
        stop_private_x_server(server)


if __name__ == "__main__":
    main()
