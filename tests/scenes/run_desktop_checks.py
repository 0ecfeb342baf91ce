#!/usr/bin/env python3
"""Scene tests of the player as a desktop window: resizing while it runs, the swap interval each pacing
mode asks for, and the display the window opens on. The X server is one of this test's own, as in run_scene.py (screen 2048x1280, no window
manager: xdotool's sizes are taken as they are).

Modes:
  resize    pelpak --step S --screenshot OUT.png runs without a frame limit on viewport_template.json (its
            title shows "pelpak pointer X,Y view L,B,W,H"). The window is resized with xdotool windowsize to
            --resize WxH; the title must then show --expect-view, and for each --pointer PX,PY=X,Y the mouse
            at window pixel (PX, PY) must give the pointer X,Y (scaled as in run_player_checks.py). Escape
            ends the player; its last capture must be WxH with every --expect-rect X,Y,W,H=R,G,B and the
            --expect-outside colour elsewhere.
  swap      pelpak runs with swap_interval_spy (LD_PRELOAD), which records every swap interval the player
            asks SDL for and accepts it, unless it is listed in --refuse. The project ends itself after a few
            frames. --expect-intervals A,B,... must be the intervals asked for after the one the player uses
            to probe the context; --batch runs it with --frames instead.

  display   pelpak --frames 2 --screenshot OUT.png, once with --display N and once with PELPAK_DISPLAY=N
            (--display-number); stderr must hold --expect-warning (or nothing when it is not given) and the
            capture must be --expect-size (the scene opens in the desktop resolution of its display).

--template FILE with --set KEY=VALUE builds the scene as in run_player_checks.py. Only the Python standard
library.
"""

import argparse
import os
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_player_checks  # noqa: E402
import run_scene  # noqa: E402

run_scene.XVFB_SCREEN = ["-screen", "0", "2048x1280x24"]


def wait_for_title(window, expected, player, what):
    deadline = time.monotonic() + 10
    title = run_scene.window_title(window)
    while title != expected and time.monotonic() < deadline and player.poll() is None:
        time.sleep(0.05)
        title = run_scene.window_title(window)
    if player.poll() is not None:
        sys.exit(f"the player ended (status {player.returncode}):\n{player.stderr.read()}")
    if title != expected:
        sys.exit(f"{what}: title {title!r}, expected {expected!r}")


def run_resize(args, project):
    width, height = run_player_checks.parse_numbers(args.resize.replace("x", ","), 2, "--resize")
    capture = os.path.join(args.out_dir, f"{args.name}.png")
    if os.path.exists(capture):
        os.remove(capture)
    command = [args.pelpak, project, "-s", "--step", str(args.step), "--screenshot", capture]
    player = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                              env=run_scene.player_env())
    try:
        window = run_scene.wait_for_window("pelpak pointer", 30, player)
        if window is None:
            sys.exit("the player's window did not appear")
        subprocess.run(["xdotool", "windowsize", "--sync", window, str(width), str(height)], check=True)
        view = f"view {args.expect_view}"
        deadline = time.monotonic() + 10
        title = run_scene.window_title(window)
        while not (title or "").endswith(view) and time.monotonic() < deadline and player.poll() is None:
            time.sleep(0.05)
            title = run_scene.window_title(window)
        if not (title or "").endswith(view):
            sys.exit(f"after resizing to {width}x{height} the title is {title!r}, expected it to end in {view!r}")
        print(f"{args.name}: resized to {width}x{height}, {view}")
        run_scene.focus(window)
        for item in args.pointer:
            pixel, shown = run_player_checks.parse_pair(item, "--pointer")
            px, py = run_player_checks.parse_numbers(pixel, 2, "--pointer")
            x, y = run_player_checks.parse_numbers(shown, 2, "--pointer")
            subprocess.run(["xdotool", "mousemove", "--window", window, str(px), str(py)], check=True)
            wait_for_title(window, f"pelpak pointer {x},{y} {view}", player, f"mouse at window pixel ({px}, {py})")
            print(f"{args.name}: ({px}, {py}) -> {x},{y}")
        run_scene.end_with_escape(player, window)
    finally:
        if player.poll() is None:
            player.kill()
            player.wait()
    cw, ch, _ = run_scene.read_png(capture)
    if (cw, ch) != (width, height):
        sys.exit(f"the capture after the resize is {cw}x{ch}, expected {width}x{height}")
    rects = []
    for item in args.expect_rect:
        box, colour = run_player_checks.parse_pair(item, "--expect-rect")
        rects.append(tuple(run_player_checks.parse_numbers(box, 4, "--expect-rect")) +
                     (run_player_checks.parse_numbers(colour, 3, "a colour"),))
    outside = run_player_checks.parse_numbers(args.expect_outside, 3, "--expect-outside")
    problem = run_player_checks.check_rects(capture, rects, outside, args.tolerance)
    if problem:
        sys.exit(f"capture {capture}: {problem}")
    print(f"{args.name}: the capture is {cw}x{ch} with the viewport where it belongs")


def run_swap(args, project):
    if not args.spy:
        sys.exit("swap mode needs --spy")
    log = os.path.join(args.out_dir, f"{args.name}.intervals")
    if os.path.exists(log):
        os.remove(log)
    env = run_scene.player_env()
    env["LD_PRELOAD"] = args.spy
    env["PEL_SWAP_SPY_LOG"] = log
    env["PEL_SWAP_SPY_REFUSE"] = args.refuse
    command = [args.pelpak, project, "-s"] + (["--frames", "3"] if args.batch else [])
    result = subprocess.run(command, capture_output=True, text=True, env=env, timeout=60)
    if result.returncode != 0:
        sys.exit(f"pelpak failed with status {result.returncode}:\n{result.stderr}")
    if not os.path.exists(log):
        sys.exit("the spy recorded nothing: was it preloaded?")
    with open(log) as f:
        calls = [line.split() for line in f if line.strip()]
    # "get" lines are the player reading the interval it has; "set N" the ones it asks for. The first set
    # is the probe that tells whether the context lets it change the interval at all.
    asked = [int(call[1]) for call in calls if call[0] == "set"]
    if not asked:
        sys.exit(f"no swap interval was asked for: {calls}")
    expected = [int(v) for v in args.expect_intervals.split(",")] if args.expect_intervals else []
    if asked[1:] != expected:
        sys.exit(f"swap intervals asked for: {asked[1:]} (after the probe {asked[0]}), expected {expected}")
    print(f"{args.name}: asked for {asked[1:]}")


def png_size(path):
    """Width and height from the PNG header, without decoding a screen-sized image."""
    with open(path, "rb") as f:
        header = f.read(24)
    if header[:8] != b"\x89PNG\r\n\x1a\n" or header[12:16] != b"IHDR":
        sys.exit(f"{path}: not a PNG file")
    return struct.unpack(">II", header[16:24])


def run_display(args, project):
    capture = os.path.join(args.out_dir, f"{args.name}.png")
    number = str(args.display_number)
    for how, extra, env_value in (("--display", ["--display", number], None), ("PELPAK_DISPLAY", [], number)):
        if os.path.exists(capture):
            os.remove(capture)
        env = run_scene.player_env()
        env.pop("PELPAK_DISPLAY", None)
        if env_value is not None:
            env["PELPAK_DISPLAY"] = env_value
        command = [args.pelpak, project, "-s", "--frames", "2", "--screenshot", capture] + extra
        result = subprocess.run(command, capture_output=True, text=True, env=env, timeout=60)
        if result.returncode != 0:
            sys.exit(f"pelpak with {how} {number} failed with status {result.returncode}:\n{result.stderr}")
        if args.expect_warning:
            if args.expect_warning not in result.stderr:
                sys.exit(f"with {how} {number} stderr lacks {args.expect_warning!r}: {result.stderr!r}")
        elif result.stderr.strip():
            sys.exit(f"with {how} {number} the player printed {result.stderr!r}")
        width, height = png_size(capture)
        if f"{width}x{height}" != args.expect_size:
            sys.exit(f"with {how} {number} the capture is {width}x{height}, expected {args.expect_size}")
        print(f"{args.name}: {how} {number} gives a {width}x{height} window")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--peltool", required=True)
    parser.add_argument("--pelpak", required=True)
    parser.add_argument("--scene-dir", required=True, help="folder of the scene files")
    parser.add_argument("--out-dir", required=True, help="folder for built projects and captures")
    parser.add_argument("--name", required=True, help="test name (scene NAME.json unless --scene)")
    parser.add_argument("--scene", help="scene file name when it differs from NAME.json")
    parser.add_argument("--template", help="scene template whose @KEY@ placeholders --set fills in")
    parser.add_argument("--set", action="append", default=[], metavar="KEY=VALUE")
    parser.add_argument("--mode", choices=["resize", "swap", "display"], required=True)
    parser.add_argument("--step", type=float, default=0.02, help="seconds per frame")
    parser.add_argument("--tolerance", type=int, default=2)
    parser.add_argument("--resize", metavar="WxH", help="resize: the new window size")
    parser.add_argument("--expect-view", metavar="L,B,W,H", help="resize: the viewport after the resize")
    parser.add_argument("--pointer", action="append", default=[], metavar="PX,PY=X,Y")
    parser.add_argument("--expect-rect", action="append", default=[], metavar="X,Y,W,H=R,G,B")
    parser.add_argument("--expect-outside", metavar="R,G,B", default="0,0,0")
    parser.add_argument("--spy", help="swap: the swap_interval_spy library")
    parser.add_argument("--refuse", default="", help="swap: intervals the spy refuses, comma-separated")
    parser.add_argument("--expect-intervals", default="", help="swap: intervals asked for after the probe")
    parser.add_argument("--batch", action="store_true", help="swap: run in batch mode (--frames 3)")
    parser.add_argument("--display-number", type=int, default=0, help="display: the display to ask for")
    parser.add_argument("--expect-warning", help="display: text that stderr must hold")
    parser.add_argument("--expect-size", help="display: WIDTHxHEIGHT of the capture")
    args = parser.parse_args()

    os.makedirs(args.out_dir, exist_ok=True)
    server = run_scene.start_private_x_server()
    try:
        project = os.path.join(args.out_dir, f"{args.name}.dat")
        run_scene.build_project(args.peltool, run_player_checks.scene_source(args), project)
        {"resize": run_resize, "swap": run_swap, "display": run_display}[args.mode](args, project)
    finally:
        run_scene.stop_private_x_server(server)


if __name__ == "__main__":
    main()
