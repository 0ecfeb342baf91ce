#!/usr/bin/env python3
"""Runs one scene test: builds tests/scenes/NAME.json with peltool, runs pelpak on it under Xvfb and checks
the outcome. Every test starts an X server of its own (Xvfb, screen 1280x1024x24, a free display number
chosen by the server), so tests run in parallel without sharing focus or keys.

Modes:
  capture   pelpak --step 0.02 --frames N --screenshot OUT.png; the capture must match the reference image
            tests/scenes/ref/REF.png channel by channel within the tolerance (and have its size).
  escape    pelpak runs without a frame limit; Escape is pressed and released with xdotool; the player
            must end by itself (with --expect-running it must still run afterwards instead).
  error     pelpak must exit with status 1, print the expected text to stderr and write no screenshot.
  cancel    pelpak runs without a frame limit on a project that asks for its settings; Escape in the
            "Options" dialog must end it with status 0 before its own window opens.
  title     pelpak --step S runs without a frame limit; the window title, read with xdotool, must become
            the --expect-title text (a script sets it); then Escape must end the player with status 0.
  files     pelpak --step S --frames N must end with status 0 and leave every --expect-file NAME=REF:
            the file NAME beside the built project must hold the same bytes as tests/scenes/ref/REF.
            --input-file PATH (any mode) first copies tests/scenes/PATH to the same relative path beside
            the built project, where the player looks for the project's relative file names.

Set PEL_UPDATE_REFS=1 to write the capture as the new reference instead of comparing (review it before
committing). Only the Python standard library is used.
"""

import argparse
import os
import shutil
import struct
import subprocess
import sys
import time
import zlib

XVFB_SCREEN = ["-screen", "0", "1280x1024x24"]


# ---- PNG reading (8-bit grey, RGB, grey + alpha or RGBA, not interlaced) ----

def read_png(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG file")
    pos = 8
    width = height = bit_depth = color_type = interlace = None
    idat = b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, bit_depth, color_type, _, _, interlace = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    channels = {0: 1, 2: 3, 4: 2, 6: 4}.get(color_type)
    if bit_depth != 8 or channels is None or interlace != 0:
        raise ValueError(f"{path}: unsupported PNG (depth {bit_depth}, colour type {color_type})")
    raw = zlib.decompress(idat)
    stride = width * channels
    rows = []
    previous = bytearray(stride)
    offset = 0
    for _ in range(height):
        filter_type = raw[offset]
        line = bytearray(raw[offset + 1:offset + 1 + stride])
        offset += 1 + stride
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            up_left = previous[i - channels] if i >= channels else 0
            if filter_type == 1:
                line[i] = (line[i] + left) & 255
            elif filter_type == 2:
                line[i] = (line[i] + up) & 255
            elif filter_type == 3:
                line[i] = (line[i] + ((left + up) >> 1)) & 255
            elif filter_type == 4:
                p = left + up - up_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - up_left)
                predictor = left if pa <= pb and pa <= pc else (up if pb <= pc else up_left)
                line[i] = (line[i] + predictor) & 255
        rows.append(line)
        previous = line
    # Expand to RGBA so that images of different colour types compare.
    pixels = bytearray()
    for line in rows:
        for x in range(width):
            px = line[x * channels:(x + 1) * channels]
            if channels == 1:
                pixels += bytes((px[0], px[0], px[0], 255))
            elif channels == 2:
                pixels += bytes((px[0], px[0], px[0], px[1]))
            elif channels == 3:
                pixels += bytes((px[0], px[1], px[2], 255))
            else:
                pixels += px
    return width, height, pixels


def compare_png(capture, reference, tolerance):
    """Returns None when the images match, else a description of the difference."""
    cw, ch, cp = read_png(capture)
    rw, rh, rp = read_png(reference)
    if (cw, ch) != (rw, rh):
        return f"capture is {cw}x{ch}, reference is {rw}x{rh}"
    worst = 0
    worst_at = None
    bad = 0
    # Alpha is not compared: what the back buffer holds there depends on the visual, not on the scene.
    for i in range(0, len(cp), 4):
        d = max(abs(cp[i] - rp[i]), abs(cp[i + 1] - rp[i + 1]), abs(cp[i + 2] - rp[i + 2]))
        if d > tolerance:
            bad += 1
        if d > worst:
            worst = d
            worst_at = i // 4
    if bad:
        x, y = worst_at % cw, worst_at // cw
        return (f"{bad} pixels differ by more than {tolerance}; worst {worst} at ({x}, {y}): "
                f"capture {tuple(cp[worst_at * 4:worst_at * 4 + 3])}, "
                f"reference {tuple(rp[worst_at * 4:worst_at * 4 + 3])}")
    return None


# ---- Running ----

def start_private_x_server():
    """Starts an Xvfb of this test's own and points DISPLAY at it. The server picks a free display number
    itself (-displayfd), so tests running in parallel never race for one.

    PEL_SCENE_DISPLAY names a display to use instead (the Windows build's tests: one Wine server is tied
    to one display); then no server is started and None is returned."""
    shared = os.environ.get("PEL_SCENE_DISPLAY")
    if shared:
        os.environ["DISPLAY"] = shared
        return None
    xvfb = shutil.which("Xvfb")
    if xvfb is None:
        sys.exit("Xvfb is needed for scene tests (bash scripts/install-deps.sh)")
    read_end, write_end = os.pipe()
    server = subprocess.Popen([xvfb, "-displayfd", str(write_end), "-nolisten", "tcp"] + XVFB_SCREEN,
                              pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 1)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    if not number.strip():
        server.kill()
        sys.exit("Xvfb did not start")
    os.environ["DISPLAY"] = ":" + number.decode().strip()
    return server


def stop_private_x_server(server):
    """Stops what start_private_x_server started (nothing when it used a shared display)."""
    if server is not None:
        server.terminate()
        server.wait()


def build_project(peltool, scene, out_dat):
    result = run_program([peltool, "build", scene, "-o", out_dat], capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"peltool build failed ({result.returncode}):\n{result.stderr}")


def run_program(command, **options):
    """subprocess.run for the player and peltool. A run that failed without printing anything at all is run
    once more: under load Wine now and then fails to start a process that way (status 1, no output), and
    neither program can fail without saying why."""
    result = subprocess.run(command, **options)
    if result.returncode != 0 and not result.stdout and not result.stderr:
        print(f"{os.path.basename(str(command[0]))} failed with status {result.returncode} and no output; "
              "running it again", file=sys.stderr)
        result = subprocess.run(command, **options)
    return result


def player_env():
    env = dict(os.environ)
    env.setdefault("SDL_AUDIODRIVER", "dummy")
    env.setdefault("XDG_RUNTIME_DIR", "/tmp")
    return env


def run_capture(args, project):
    capture = os.path.join(args.out_dir, f"{args.name}.png")
    if os.path.exists(capture):
        os.remove(capture)
    command = [args.pelpak] + ([project] if project else [])
    command += ["--step", str(args.step), "--frames", str(args.frames), "--screenshot", capture] + args.extra
    result = run_program(command, capture_output=True, text=True, env=player_env(), timeout=120)
    if result.returncode != 0:
        sys.exit(f"pelpak failed with status {result.returncode}:\n{result.stderr}")
    if not os.path.exists(capture):
        sys.exit("pelpak wrote no screenshot")
    reference = os.path.join(args.scene_dir, "ref", f"{args.ref or args.name}.png")
    if os.environ.get("PEL_UPDATE_REFS") == "1":
        os.makedirs(os.path.dirname(reference), exist_ok=True)
        shutil.copyfile(capture, reference)
        print(f"reference written: {reference}")
        return
    if not os.path.exists(reference):
        sys.exit(f"no reference image {reference} (run with PEL_UPDATE_REFS=1 and review it)")
    if args.expect_size:
        width, height = (int(v) for v in args.expect_size.split("x"))
        cw, ch, _ = read_png(capture)
        if (cw, ch) != (width, height):
            sys.exit(f"capture is {cw}x{ch}, expected {width}x{height}")
    difference = compare_png(capture, reference, args.tolerance)
    if difference:
        sys.exit(f"capture {capture} differs from {reference}: {difference}")
    print(f"{args.name}: capture matches {os.path.basename(reference)}")


def wait_for_window(title, timeout, player=None):
    """The first window whose name matches title. With player, a player that ends first ends the test,
    with its status and what it printed, instead of a wait for the whole timeout."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = subprocess.run(["xdotool", "search", "--name", title], capture_output=True, text=True)
        if found.returncode == 0 and found.stdout.strip():
            return found.stdout.split()[0]
        if player is not None and player.poll() is not None:
            sys.exit(f"the player ended (status {player.returncode}) before a window {title!r} appeared:\n"
                     f"{player.stderr.read() if player.stderr else ''}")
        time.sleep(0.1)
    return None


def run_escape(args, project):
    player = subprocess.Popen([args.pelpak, project, "-s"] + args.extra, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, env=player_env())
    try:
        # A loaded machine may take long to start the player; one that ended says why.
        window = wait_for_window_of(player.pid, 60)
        if window is None:
            if player.poll() is not None:
                sys.exit(f"the player ended (status {player.returncode}) before its window appeared:\n"
                         f"{player.stderr.read()}")
            sys.exit("the player's window did not appear")
        subprocess.run(["xdotool", "windowactivate", "--sync", window], capture_output=True)
        subprocess.run(["xdotool", "windowfocus", "--sync", window], capture_output=True)
        time.sleep(0.3)
        subprocess.run(["xdotool", "key", "Escape"], check=True)
        try:
            status = player.wait(timeout=5 if args.expect_running else 20)
        except subprocess.TimeoutExpired:
            status = None
        if args.expect_running:
            if status is not None:
                sys.exit(f"the player ended (status {status}) although the project keeps running on Escape")
            print(f"{args.name}: still running after Escape, as it should")
        else:
            if status is None:
                sys.exit("the player did not end when Escape was released")
            if status != 0:
                sys.exit(f"the player ended with status {status}:\n{player.stderr.read()}")
            print(f"{args.name}: ended on Escape")
    finally:
        if player.poll() is None:
            player.kill()
            player.wait()


def run_cancel(args, project):
    player = subprocess.Popen([args.pelpak, project, "-s"] + args.extra, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, env=player_env())
    try:
        dialog = wait_for_window("^Options$", 60)
        if dialog is None:
            sys.exit("the options dialog did not appear")
        focus(dialog)
        subprocess.run(["xdotool", "key", "Escape"], check=True)
        try:
            status = player.wait(timeout=20)
        except subprocess.TimeoutExpired:
            sys.exit("the player did not end when its options dialog was cancelled")
        if status != 0:
            sys.exit(f"the player ended with status {status} after the dialog was cancelled:\n"
                     f"{player.stderr.read()}")
        print(f"{args.name}: cancelled, status 0")
    finally:
        if player.poll() is None:
            player.kill()
            player.wait()


def window_title(window):
    result = subprocess.run(["xdotool", "getwindowname", window], capture_output=True, text=True)
    return result.stdout.rstrip("\n") if result.returncode == 0 else None


def end_with_escape(player, window):
    """Presses Escape in the window; the player must end with status 0 within 20 s."""
    focus(window)
    subprocess.run(["xdotool", "key", "Escape"], check=True)
    try:
        status = player.wait(timeout=20)
    except subprocess.TimeoutExpired:
        sys.exit("the player did not end on Escape")
    if status != 0:
        sys.exit(f"the player ended with status {status}:\n{player.stderr.read()}")


def focus(window):
    """Raises and focuses the window so that synthetic keys and pointer moves reach it."""
    subprocess.run(["xdotool", "windowactivate", "--sync", window], capture_output=True)
    subprocess.run(["xdotool", "windowfocus", "--sync", window], capture_output=True)
    time.sleep(0.3)


def wait_for_window_of(pid, timeout):
    """The shown window of process pid, whatever its title (a script may change the title at any moment).
    Only shown ones: a player under Wine also owns hidden windows of its own (input method, clipboard)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], capture_output=True,
                               text=True)
        for window in found.stdout.split():
            if window_title(window) is not None:
                return window
        time.sleep(0.1)
    return None


def run_title(args, project):
    command = [args.pelpak, project, "-s", "--step", str(args.step)] + args.extra
    player = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                              env=player_env())
    try:
        window = wait_for_window_of(player.pid, 30)
        if window is None:
            sys.exit("the player's window did not appear")
        deadline = time.monotonic() + 30
        title = window_title(window)
        while title != args.expect_title and time.monotonic() < deadline and player.poll() is None:
            time.sleep(0.1)
            title = window_title(window)
        if player.poll() is not None:
            sys.exit(f"the player ended (status {player.returncode}) while the title was {title!r}:\n"
                     f"{player.stderr.read()}")
        if title != args.expect_title:
            sys.exit(f"window title {title!r}, expected {args.expect_title!r}")
        subprocess.run(["xdotool", "windowactivate", "--sync", window], capture_output=True)
        subprocess.run(["xdotool", "windowfocus", "--sync", window], capture_output=True)
        time.sleep(0.3)
        subprocess.run(["xdotool", "key", "Escape"], check=True)
        try:
            status = player.wait(timeout=20)
        except subprocess.TimeoutExpired:
            sys.exit("the player did not end when Escape was released")
        if status != 0:
            sys.exit(f"the player ended with status {status}:\n{player.stderr.read()}")
        print(f"{args.name}: window title {title!r}")
    finally:
        if player.poll() is None:
            player.kill()
            player.wait()


def parse_expected_files(args):
    pairs = []
    for item in args.expect_file:
        name, sep, ref = item.partition("=")
        if not sep or not name or not ref:
            sys.exit(f"--expect-file takes NAME=REF, not {item!r}")
        pairs.append((os.path.join(args.out_dir, name), os.path.join(args.scene_dir, "ref", ref)))
    return pairs


def run_files(args, project):
    expected = parse_expected_files(args)
    if not expected:
        sys.exit("files mode needs at least one --expect-file")
    for written, _ in expected:
        if os.path.exists(written):
            os.remove(written)
    command = [args.pelpak, project, "-s", "--step", str(args.step), "--frames", str(args.frames)]
    result = run_program(command + args.extra, capture_output=True, text=True, env=player_env(), timeout=120)
    if result.returncode != 0:
        sys.exit(f"pelpak failed with status {result.returncode}:\n{result.stderr}")
    for written, reference in expected:
        if not os.path.exists(written):
            sys.exit(f"pelpak wrote no file {written}")
        with open(written, "rb") as f:
            got = f.read()
        with open(reference, "rb") as f:
            want = f.read()
        if got != want:
            common = min(len(got), len(want))
            at = next((i for i in range(common) if got[i] != want[i]), common)
            around = slice(max(0, at - 16), at + 16)
            sys.exit(f"{written} ({len(got)} bytes) differs from {reference} ({len(want)} bytes) at byte {at}:\n"
                     f"  written  {got[around]!r}\n  expected {want[around]!r}")
        print(f"{args.name}: {os.path.basename(written)} matches {os.path.basename(reference)}")


def run_error(args, project):
    capture = os.path.join(args.out_dir, f"{args.name}.png")
    if os.path.exists(capture):
        os.remove(capture)
    command = [args.pelpak, project, "--step", "0.02", "--frames", "5", "--screenshot", capture] + args.extra
    result = run_program(command, capture_output=True, text=True, env=player_env(), timeout=60)
    if result.returncode != 1:
        sys.exit(f"pelpak exited with status {result.returncode}, expected 1:\n{result.stderr}")
    expected = f"PELPAK Error: {args.expect_error}"
    if expected not in result.stderr:
        sys.exit(f"stderr lacks '{expected}':\n{result.stderr}")
    if os.path.exists(capture):
        sys.exit("a frame was rendered although the project was refused")
    print(f"{args.name}: refused with '{args.expect_error}'")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--peltool", required=True)
    parser.add_argument("--pelpak", required=True)
    parser.add_argument("--scene-dir", required=True, help="folder of the scene files and ref/")
    parser.add_argument("--out-dir", required=True, help="folder for built projects and captures")
    parser.add_argument("--name", required=True, help="test name (scene NAME.json unless --scene)")
    parser.add_argument("--scene", help="scene file name when it differs from NAME.json")
    parser.add_argument("--mode", choices=["capture", "escape", "error", "title", "files", "cancel"],
                        default="capture")
    parser.add_argument("--frames", type=int, default=5)
    parser.add_argument("--step", type=float, default=0.02, help="seconds per frame")
    parser.add_argument("--ref", help="reference image name when it differs from NAME")
    parser.add_argument("--tolerance", type=int, default=2)
    parser.add_argument("--expect-size", help="WIDTHxHEIGHT of the capture")
    parser.add_argument("--expect-running", action="store_true")
    parser.add_argument("--expect-error", help="text after 'PELPAK Error: '")
    parser.add_argument("--window-title", default="pelpak scene")
    parser.add_argument("--expect-title", help="title mode: the window title the project must show")
    parser.add_argument("--expect-file", action="append", default=[], metavar="NAME=REF",
                        help="files mode: a file the project writes and its expected bytes in ref/")
    parser.add_argument("--input-file", action="append", default=[], metavar="PATH",
                        help="a file of the scene folder the project reads, copied beside the built project")
    parser.add_argument("--raw-project", action="store_true", help="the scene file is a project file already")
    parser.add_argument("--builtin", action="store_true", help="run the player's built-in demo (no project)")
    parser.add_argument("--no-xvfb", action="store_true", help="use the current display")
    parser.add_argument("extra", nargs="*", help="more pelpak arguments (after --)")
    args = parser.parse_args()

    server = None if args.no_xvfb else start_private_x_server()
    try:
        run(args)
    finally:
        stop_private_x_server(server)


def run(args):
    os.makedirs(args.out_dir, exist_ok=True)
    scene = os.path.join(args.scene_dir, args.scene or f"{args.name}.json")
    if args.builtin:
        project = None
    elif args.raw_project:
        project = scene
    else:
        project = os.path.join(args.out_dir, f"{args.name}.dat")
        build_project(args.peltool, scene, project)
    for path in args.input_file:
        target = os.path.join(args.out_dir, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(os.path.join(args.scene_dir, path), target)

    if args.mode == "capture":
        run_capture(args, project)
    elif args.mode == "escape":
        run_escape(args, project)
    elif args.mode == "title":
        run_title(args, project)
    elif args.mode == "files":
        run_files(args, project)
    elif args.mode == "cancel":
        run_cancel(args, project)
    else:
        run_error(args, project)


if __name__ == "__main__":
    main()
