#!/usr/bin/env python3
"""Scene tests of the running player that need more than one plain run against a reference image: big
windows whose viewport edges are checked pixel by pixel, the mouse moved over the window with xdotool, and
the player copied out of the build tree, fused with its project or beside a pelpak.dat. The X server is
one of this test's own, as in run_scene.py, but with a screen of 2048x1280 so that a 2000 x 1000 window fits.

Modes:
  viewport  pelpak --step S --frames N --screenshot OUT.png; the capture must have --expect-size, every
            pixel inside each --expect-rect X,Y,W,H=R,G,B (pixel rows counted from the top; a later rectangle
            covers an earlier one) must have its colour, and every other pixel the --expect-outside colour.
  pointer   pelpak runs without a frame limit; the project shows "pelpak pointer X,Y view L,B,W,H" in its
            title (viewport_template.json). For each --pointer PX,PY=X,Y the mouse is moved to the window
            pixel (PX, PY) with xdotool and the title must become "pelpak pointer X,Y view " + --expect-view.
            Escape then ends the player.
  fused     peltool fuse puts the project into a copy of pelpak; the result alone in an empty temporary
            folder, run from another empty folder, must render the reference image. With --decoy-scene a
            different project is then put beside it as pelpak.dat, and the fused project must still win.
            Each --expect-beside NAME is a file the project writes, which must appear beside the executable.
  beside    pelpak copied alone into an empty folder with the project beside it as pelpak.dat, run with no
            project argument, must render the reference image.

--template FILE with --set KEY=VALUE builds the scene from FILE with every @KEY@ replaced by VALUE.
Set PEL_UPDATE_REFS=1 to write the capture of fused and beside as the new reference (review it first).
Uses the helpers of run_scene.py; only the Python standard library.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_scene  # noqa: E402

run_scene.XVFB_SCREEN = ["-screen", "0", "2048x1280x24"]


def parse_numbers(text, count, what):
    try:
        values = [int(v) for v in text.split(",")]
    except ValueError:
        values = []
    if len(values) != count:
        sys.exit(f"{what} takes {count} integers separated by commas, not {text!r}")
    return values


def parse_pair(item, what):
    left, sep, right = item.partition("=")
    if not sep:
        sys.exit(f"{what} takes A=B, not {item!r}")
    return left, right


# ---- viewport: rectangles of colour in the capture ----

def check_rects(capture, rects, outside, tolerance):
    """rects: [(x, y, w, h, colour)] in paint order; every pixel must have the colour of the last rectangle
    that holds it, or `outside`. Returns None or a description of the first rows that differ."""
    width, height, pixels = run_scene.read_png(capture)
    problems = []
    bad = 0
    for y in range(height):
        # The expected colour of each pixel of the row, later rectangles painted over earlier ones.
        row = [outside] * width
        for rx, ry, rw, rh, colour in rects:
            if ry <= y < ry + rh:
                lo, hi = max(rx, 0), min(rx + rw, width)
                row[lo:hi] = [colour] * max(hi - lo, 0)
        base = y * width * 4
        for x, want in enumerate(row):
            i = base + x * 4
            if max(abs(pixels[i] - want[0]), abs(pixels[i + 1] - want[1]), abs(pixels[i + 2] - want[2])) > tolerance:
                bad += 1
                if len(problems) < 8:
                    problems.append(f"({x}, {y}) is {tuple(pixels[i:i + 3])}, expected {tuple(want)}")
    if bad:
        return f"{bad} pixels differ:\n  " + "\n  ".join(problems)
    return None


def run_viewport(args, project):
    capture = os.path.join(args.out_dir, f"{args.name}.png")
    if os.path.exists(capture):
        os.remove(capture)
    command = [args.pelpak, project, "-s", "--step", str(args.step), "--frames", str(args.frames),
               "--screenshot", capture]
    result = subprocess.run(command, capture_output=True, text=True, env=run_scene.player_env(), timeout=120)
    if result.returncode != 0:
        sys.exit(f"pelpak failed with status {result.returncode}:\n{result.stderr}")
    width, height, _ = run_scene.read_png(capture)
    if args.expect_size and f"{width}x{height}" != args.expect_size:
        sys.exit(f"capture is {width}x{height}, expected {args.expect_size}")
    rects = []
    for item in args.expect_rect:
        box, colour = parse_pair(item, "--expect-rect")
        rects.append(tuple(parse_numbers(box, 4, "--expect-rect")) + (parse_numbers(colour, 3, "a colour"),))
    if not args.expect_outside:
        sys.exit("viewport mode needs --expect-outside")
    outside = parse_numbers(args.expect_outside, 3, "--expect-outside")
    problem = check_rects(capture, rects, outside, args.tolerance)
    if problem:
        sys.exit(f"capture {capture}: {problem}")
    print(f"{args.name}: {width}x{height}, {len(rects)} rectangles where they belong")


# ---- pointer: the mouse moved with xdotool, the result read from the title ----

def run_pointer(args, project):
    if not args.pointer or not args.expect_view:
        sys.exit("pointer mode needs --pointer and --expect-view")
    parse_numbers(args.expect_view, 4, "--expect-view")
    moves = []
    for item in args.pointer:
        pixel, shown = parse_pair(item, "--pointer")
        moves.append((parse_numbers(pixel, 2, "--pointer"), parse_numbers(shown, 2, "--pointer")))
    command = [args.pelpak, project, "-s", "--step", str(args.step)]
    player = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                              env=run_scene.player_env())
    try:
        window = run_scene.wait_for_window("pelpak pointer", 30)
        if window is None:
            sys.exit("the player's window did not appear")
        run_scene.focus(window)
        for (px, py), (x, y) in moves:
            expected = f"pelpak pointer {x},{y} view {args.expect_view}"
            subprocess.run(["xdotool", "mousemove", "--window", window, str(px), str(py)], check=True)
            deadline = time.monotonic() + 10
            title = run_scene.window_title(window)
            while title != expected and time.monotonic() < deadline and player.poll() is None:
                time.sleep(0.05)
                title = run_scene.window_title(window)
            if player.poll() is not None:
                sys.exit(f"the player ended (status {player.returncode}):\n{player.stderr.read()}")
            if title != expected:
                sys.exit(f"mouse at window pixel ({px}, {py}): title {title!r}, expected {expected!r}")
            print(f"{args.name}: ({px}, {py}) -> {x},{y}")
        run_scene.end_with_escape(player, window)
    finally:
        if player.poll() is None:
            player.kill()
            player.wait()


# ---- fused and beside: the player outside the build tree ----

def capture_matches(args, command, cwd, capture):
    if os.path.exists(capture):
        os.remove(capture)
    result = subprocess.run(command, capture_output=True, text=True, env=run_scene.player_env(), cwd=cwd,
                            timeout=120)
    if result.returncode != 0:
        sys.exit(f"{command[0]} failed with status {result.returncode}:\n{result.stderr}")
    if not os.path.exists(capture):
        sys.exit(f"{command[0]} wrote no screenshot")
    reference = os.path.join(args.scene_dir, "ref", f"{args.ref or args.name}.png")
    if os.environ.get("PEL_UPDATE_REFS") == "1":
        shutil.copyfile(capture, reference)
        print(f"reference written: {reference}")
        return
    if not os.path.exists(reference):
        sys.exit(f"no reference image {reference} (run with PEL_UPDATE_REFS=1 and review it)")
    difference = run_scene.compare_png(capture, reference, args.tolerance)
    if difference:
        sys.exit(f"capture {capture} of {command[0]} differs from {reference}: {difference}")


def batch_arguments(args, capture):
    return ["-s", "--step", str(args.step), "--frames", str(args.frames), "--screenshot", capture]


def run_fused(args, project):
    fused = os.path.join(args.out_dir, f"{args.name}.game")
    if os.path.exists(fused):
        os.remove(fused)
    result = subprocess.run([args.peltool, "fuse", project, "-o", fused, "--player", args.pelpak],
                            capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"peltool fuse failed ({result.returncode}):\n{result.stderr}")
    work = tempfile.mkdtemp(prefix="pel_fused_")
    try:
        home = os.path.join(work, "game")
        elsewhere = os.path.join(work, "elsewhere")
        os.makedirs(home)
        os.makedirs(elsewhere)
        game = os.path.join(home, args.name)
        shutil.copy2(fused, game)
        capture = os.path.join(args.out_dir, f"{args.name}.png")
        capture_matches(args, [game] + batch_arguments(args, capture), elsewhere, capture)
        for name in args.expect_beside:
            if not os.path.exists(os.path.join(home, name)):
                sys.exit(f"the project's file {name} is not beside the executable: {sorted(os.listdir(home))}")
            if os.path.exists(os.path.join(elsewhere, name)):
                sys.exit(f"the project's file {name} went to the working folder")
        print(f"{args.name}: the fused player alone in {home} renders its project")
        if args.decoy_scene:
            run_scene.build_project(args.peltool, os.path.join(args.scene_dir, args.decoy_scene),
                                    os.path.join(home, "pelpak.dat"))
            capture_matches(args, [game] + batch_arguments(args, capture), elsewhere, capture)
            print(f"{args.name}: the fused project wins over pelpak.dat beside it")
    finally:
        shutil.rmtree(work, ignore_errors=True)


def run_beside(args, project):
    work = tempfile.mkdtemp(prefix="pel_beside_")
    try:
        home = os.path.join(work, "game")
        elsewhere = os.path.join(work, "elsewhere")
        os.makedirs(home)
        os.makedirs(elsewhere)
        player = os.path.join(home, "pelpak")
        shutil.copy2(args.pelpak, player)
        shutil.copyfile(project, os.path.join(home, "pelpak.dat"))
        capture = os.path.join(args.out_dir, f"{args.name}.png")
        capture_matches(args, [player] + batch_arguments(args, capture), elsewhere, capture)
        print(f"{args.name}: a copied player picks up pelpak.dat beside it")
    finally:
        shutil.rmtree(work, ignore_errors=True)


# ---- scene ----

def scene_source(args):
    """The scene file to build: the named one, or the template with its placeholders filled in."""
    if not args.template:
        return os.path.join(args.scene_dir, args.scene or f"{args.name}.json")
    with open(os.path.join(args.scene_dir, args.template)) as f:
        text = f.read()
    for item in args.set:
        key, value = parse_pair(item, "--set")
        text = text.replace(f"@{key}@", value)
    scene = os.path.join(args.out_dir, f"{args.name}.json")
    with open(scene, "w") as f:
        f.write(text)
    return scene


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--peltool", required=True)
    parser.add_argument("--pelpak", required=True)
    parser.add_argument("--scene-dir", required=True, help="folder of the scene files and ref/")
    parser.add_argument("--out-dir", required=True, help="folder for built projects and captures")
    parser.add_argument("--name", required=True, help="test name (scene NAME.json unless --scene)")
    parser.add_argument("--scene", help="scene file name when it differs from NAME.json")
    parser.add_argument("--template", help="scene template whose @KEY@ placeholders --set fills in")
    parser.add_argument("--set", action="append", default=[], metavar="KEY=VALUE")
    parser.add_argument("--mode", choices=["viewport", "pointer", "fused", "beside"], required=True)
    parser.add_argument("--frames", type=int, default=5)
    parser.add_argument("--step", type=float, default=0.02, help="seconds per frame")
    parser.add_argument("--ref", help="reference image name when it differs from NAME")
    parser.add_argument("--tolerance", type=int, default=2)
    parser.add_argument("--expect-size", help="viewport: WIDTHxHEIGHT of the capture")
    parser.add_argument("--expect-rect", action="append", default=[], metavar="X,Y,W,H=R,G,B")
    parser.add_argument("--expect-outside", metavar="R,G,B", help="viewport: colour outside every rectangle")
    parser.add_argument("--expect-view", metavar="L,B,W,H", help="pointer: the viewport the title shows")
    parser.add_argument("--pointer", action="append", default=[], metavar="PX,PY=X,Y",
                        help="pointer: window pixel and the pointer it must give, scaled by the viewport")
    parser.add_argument("--decoy-scene", help="fused: a scene put beside the fused player as pelpak.dat")
    parser.add_argument("--expect-beside", action="append", default=[], metavar="NAME",
                        help="fused: a file the project writes beside the executable")
    args = parser.parse_args()

    os.makedirs(args.out_dir, exist_ok=True)
    server = run_scene.start_private_x_server()
    try:
        project = os.path.join(args.out_dir, f"{args.name}.dat")
        run_scene.build_project(args.peltool, scene_source(args), project)
        {"viewport": run_viewport, "pointer": run_pointer, "fused": run_fused, "beside": run_beside}[args.mode](
            args, project)
    finally:
        server.terminate()
        server.wait()


if __name__ == "__main__":
    main()
