#!/usr/bin/env python3
"""Scene tests of the player's way out of projects that do not end by themselves, each under an X server of
its own (run_scene.py's):

  sigterm   pelpak runs a project whose script loops for ever; SIGTERM (or --signal INT) must end it within
            a second, with status 0 and without a signal of its own.
  timeout   pelpak --frames N --timeout S on such a project must end with status 1 soon after S seconds,
            with every --expect-error text on stderr.
  threads   pelpak --frames N on a project whose thread components loop for ever must exit with status 0,
            --repeat times in a row.
  save-kill the project saves a large file every frame over --save-file, which holds an old file at the
            start; SIGKILL in the middle of a save (--repeat times, at different moments) must leave the
            old file or the whole new one (--save-size bytes of zeros), never a cut one.
  no-display pelpak without DISPLAY and without batch options must end at once with status 1 and the
            --expect-error text (the X server is not started).
  save-full the same save with the file size limited (as a full disk would) to less than the new file:
            the player goes on, warns once per failed save on stderr, and the old file stays as it was.

Only the Python standard library.
"""

import argparse
import os
import resource
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_scene  # noqa: E402


def run_sigterm(args, project):
    number = signal.SIGINT if args.signal == "INT" else signal.SIGTERM
    player = subprocess.Popen([args.pelpak, project], stderr=subprocess.PIPE, text=True, env=run_scene.player_env())
    try:
        # The window is open and the script spins once the player has had a moment.
        time.sleep(args.settle)
        if player.poll() is not None:
            sys.exit(f"pelpak ended before the signal (status {player.returncode}):\n{player.stderr.read()}")
        sent = time.monotonic()
        player.send_signal(number)
        try:
            player.wait(timeout=args.within)
        except subprocess.TimeoutExpired:
            sys.exit(f"pelpak still runs {args.within} s after SIG{args.signal}")
        took = time.monotonic() - sent
    finally:
        if player.poll() is None:
            player.kill()
            player.wait()
    if player.returncode != 0:
        sys.exit(f"pelpak exited with status {player.returncode} after SIG{args.signal}:\n{player.stderr.read()}")
    print(f"{args.name}: ended {took:.2f} s after SIG{args.signal}")


def run_timeout(args, project):
    command = [args.pelpak, project, "--frames", str(args.frames), "--timeout", str(args.timeout)]
    started = time.monotonic()
    result = subprocess.run(command, capture_output=True, text=True, env=run_scene.player_env(),
                            timeout=args.timeout + 30)
    took = time.monotonic() - started
    if result.returncode != 1:
        sys.exit(f"pelpak exited with status {result.returncode}, expected 1:\n{result.stderr}")
    for part in args.expect_error:
        if part not in result.stderr:
            sys.exit(f"stderr lacks '{part}':\n{result.stderr}")
    if took > args.timeout + args.within:
        sys.exit(f"pelpak took {took:.1f} s to end a run with --timeout {args.timeout}")
    print(f"{args.name}: ended after {took:.2f} s")


def run_threads(args, project):
    command = [args.pelpak, project, "--step", "0.02", "--frames", str(args.frames)]
    for attempt in range(args.repeat):
        result = subprocess.run(command, capture_output=True, text=True, env=run_scene.player_env(), timeout=60)
        if result.returncode != 0:
            sys.exit(f"run {attempt + 1}: pelpak exited with status {result.returncode}:\n{result.stderr}")
    print(f"{args.name}: {args.repeat} runs exited with status 0")


OLD_CONTENT = b"the previous save\n" * 64


def check_saved(path, new_size, allow_new):
    with open(path, "rb") as f:
        data = f.read()
    if data == OLD_CONTENT:
        return "old"
    if allow_new and len(data) == new_size and data.count(0) == new_size:
        return "new"
    sys.exit(f"{path} holds {len(data)} bytes: neither the previous file nor the whole new one")


def run_save_kill(args, project):
    target = os.path.join(args.out_dir, args.save_file)
    outcomes = []
    for attempt in range(args.repeat):
        with open(target, "wb") as f:
            f.write(OLD_CONTENT)
        player = subprocess.Popen([args.pelpak, project, "--step", "0.02"], stderr=subprocess.DEVNULL,
                                  env=run_scene.player_env())
        time.sleep(args.settle + 0.13 * attempt)
        player.kill()
        player.wait()
        outcomes.append(check_saved(target, args.save_size, allow_new=True))
    print(f"{args.name}: after each kill the file was {', '.join(outcomes)}")


def run_save_full(args, project):
    target = os.path.join(args.out_dir, args.save_file)
    with open(target, "wb") as f:
        f.write(OLD_CONTENT)

    def limit_file_size():
        # A write past the limit fails with EFBIG as on a full disk (and raises no SIGXFSZ).
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (args.save_size // 2, args.save_size // 2))

    result = subprocess.run([args.pelpak, project, "--step", "0.02", "--frames", str(args.frames)],
                            capture_output=True, text=True, env=run_scene.player_env(), timeout=120,
                            preexec_fn=limit_file_size)
    if result.returncode != 0:
        sys.exit(f"pelpak exited with status {result.returncode}:\n{result.stderr}")
    warnings = result.stderr.count("PELPAK Warning: could not save")
    if warnings != args.frames:
        sys.exit(f"{warnings} warnings for {args.frames} failed saves:\n{result.stderr}")
    check_saved(target, args.save_size, allow_new=False)
    print(f"{args.name}: {warnings} failed saves kept the previous file")


def run_no_display(args, project):
    env = run_scene.player_env()
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    result = subprocess.run([args.pelpak, project], capture_output=True, text=True, env=env, timeout=30)
    if result.returncode != 1:
        sys.exit(f"pelpak exited with status {result.returncode}, expected 1:\n{result.stderr}")
    for part in args.expect_error:
        if part not in result.stderr:
            sys.exit(f"stderr lacks '{part}':\n{result.stderr}")
    print(f"{args.name}: refused to run without a display")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--peltool", required=True)
    parser.add_argument("--pelpak", required=True)
    parser.add_argument("--scene-dir", required=True)
    parser.add_argument("--out-dir", required=True)
    parser.add_argument("--name", required=True)
    parser.add_argument("--scene", help="scene file name when it differs from NAME.json")
    parser.add_argument("--mode", choices=["sigterm", "timeout", "threads", "save-kill", "save-full", "no-display"], required=True)
    parser.add_argument("--save-file", default="save_large.dat")
    parser.add_argument("--save-size", type=int, default=64 << 20)
    parser.add_argument("--signal", choices=["TERM", "INT"], default="TERM")
    parser.add_argument("--settle", type=float, default=1.5, help="seconds before the signal")
    parser.add_argument("--within", type=float, default=1.0, help="seconds the player may take to end")
    parser.add_argument("--frames", type=int, default=5)
    parser.add_argument("--timeout", type=float, default=1.0)
    parser.add_argument("--repeat", type=int, default=1)
    parser.add_argument("--expect-error", action="append", default=[], help="a part of the error message")
    args = parser.parse_args()

    os.makedirs(args.out_dir, exist_ok=True)
    project = os.path.join(args.out_dir, f"{args.name}.dat")
    run_scene.build_project(args.peltool, os.path.join(args.scene_dir, args.scene or f"{args.name}.json"), project)
    if args.mode == "no-display":
        run_no_display(args, project)
        return
    server = run_scene.start_private_x_server()
    try:
        {"sigterm": run_sigterm, "timeout": run_timeout, "threads": run_threads, "save-kill": run_save_kill,
         "save-full": run_save_full}[args.mode](args, project)
    finally:
        run_scene.stop_private_x_server(server)


if __name__ == "__main__":
    main()
