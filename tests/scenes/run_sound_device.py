#!/usr/bin/env python3
"""Runs a sounding project (tests/scenes/NAME.json) on a machine whose sound device was taken away, three
times, in batch mode (--step 0.02 --frames N --stats):

  as it is       with --expect-error TEXT it must end with status 1 and "PELPAK Error: TEXT" before its
                 first frame (Windows: a DirectSound step failed); without, it must run silently to its end
                 (Linux: a machine without a device plays the game without sound)
  -s             no device is opened at all: it runs to its end with status 0
  --audio-out    no device either: it runs to its end and the WAV holds the project's sound

The device goes away through the environment: --env NAME=VALUE sets a variable for the player (SDL's
driver on Linux), --wine-disable DLL adds "DLL=d" to Wine's DLL overrides (dsound itself, or Wine's
sound drivers). Only the Python standard library is used.
"""

import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_audio_scene import read_wav  # noqa: E402
from run_scene import (build_project, player_env, run_program, start_private_x_server,  # noqa: E402
                       stop_private_x_server)


def device_less_env(args):
    env = player_env()
    for item in args.env:
        name, sep, value = item.partition("=")
        if not sep or not name:
            sys.exit(f"--env takes NAME=VALUE, not {item!r}")
        env[name] = value
    if args.wine_disable:
        overrides = [part for part in env.get("WINEDLLOVERRIDES", "").split(";") if part]
        overrides.append(",".join(args.wine_disable) + "=d")
        env["WINEDLLOVERRIDES"] = ";".join(overrides)
    return env


def run_player(args, project, switches, env):
    command = [args.pelpak, project, "--step", "0.02", "--frames", str(args.frames), "--stats"] + switches
    return run_program(command, capture_output=True, text=True, env=env, timeout=120)


def expect_ran_to_end(args, result, what):
    if result.returncode != 0:
        sys.exit(f"{what}: pelpak ended with status {result.returncode}, expected 0:\n{result.stderr}")
    frames = re.search(r"^frames: (\d+)", result.stdout, re.MULTILINE)
    if not frames or int(frames.group(1)) != args.frames:
        sys.exit(f"{what}: the run did not reach frame {args.frames}:\n{result.stdout}{result.stderr}")
    print(f"{args.name}: {what}: ran its {args.frames} frames")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--peltool", required=True)
    parser.add_argument("--pelpak", required=True)
    parser.add_argument("--scene-dir", required=True)
    parser.add_argument("--out-dir", required=True)
    parser.add_argument("--name", required=True, help="test name, also the name of its outputs")
    parser.add_argument("--scene", required=True, help="the sounding project's file name")
    parser.add_argument("--frames", type=int, default=30)
    parser.add_argument("--expect-error", help="the fatal message of a run without -s")
    parser.add_argument("--env", action="append", default=[], metavar="NAME=VALUE")
    parser.add_argument("--wine-disable", action="append", default=[], metavar="DLL")
    args = parser.parse_args()

    server = start_private_x_server()
    try:
        os.makedirs(args.out_dir, exist_ok=True)
        project = os.path.join(args.out_dir, f"{args.name}.dat")
        build_project(args.peltool, os.path.join(args.scene_dir, args.scene), project)
        env = device_less_env(args)

        result = run_player(args, project, [], env)
        if args.expect_error:
            expected = f"PELPAK Error: {args.expect_error}"
            if result.returncode != 1 or expected not in result.stderr:
                sys.exit(f"without -s: status {result.returncode} (expected 1) and stderr lacks "
                         f"'{expected}':\n{result.stderr}")
            if "frames:" in result.stdout:
                sys.exit(f"without -s: frames ran before the fatal error:\n{result.stdout}")
            print(f"{args.name}: without -s: '{expected}'")
        else:
            expect_ran_to_end(args, result, "without -s, silently")

        expect_ran_to_end(args, run_player(args, project, ["-s"], env), "-s")

        wav = os.path.join(args.out_dir, f"{args.name}.wav")
        if os.path.exists(wav):
            os.remove(wav)
        expect_ran_to_end(args, run_player(args, project, ["--audio-out", wav], env), "--audio-out")
        left, right = read_wav(wav)
        peak = max(max(map(abs, left), default=0.0), max(map(abs, right), default=0.0))
        if peak < 0.1:
            sys.exit(f"--audio-out: the WAV is silent (peak {peak})")
        print(f"{args.name}: --audio-out: the WAV peaks at {peak:.3f}")
    finally:
        stop_private_x_server(server)


if __name__ == "__main__":
    main()
