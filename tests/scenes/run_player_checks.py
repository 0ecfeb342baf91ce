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
  fused     peltool fuse puts the project into a copy of the player (--player-file, run through --emulator:
            a Windows player gets it as resource 42, which wrestool must list beside the player's other
            resources); the result alone in an empty temporary folder, run from another empty folder, must
            render the reference image (a Windows player fused with --append too). With --decoy-scene a different project is then put beside it as
            pelpak.dat, and the fused project must still win; a Windows player whose resource 42 is cut to
            4 bytes must render the decoy (--decoy-ref) instead, and one whose resource is damaged must end
            with a fatal error naming it. Fusing the fused player with the decoy must then run the decoy.
            With --dialog-scene, a fused Windows player of that scene (one that asks for its settings)
            must show the options dialog outside batch mode; Escape cancels it.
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
import struct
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
    result = run_scene.run_program(command, capture_output=True, text=True, env=run_scene.player_env(), timeout=120)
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
        window = run_scene.wait_for_window("pelpak pointer", 30, player)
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

def capture_matches(args, command, cwd, capture, ref=None):
    if os.path.exists(capture):
        os.remove(capture)
    result = run_scene.run_program(command, capture_output=True, text=True, env=run_scene.player_env(), cwd=cwd,
                            timeout=120)
    player = command[len(args.emulator)]
    if result.returncode != 0:
        sys.exit(f"{player} failed with status {result.returncode}:\n{result.stderr}{result.stdout}")
    if not os.path.exists(capture):
        sys.exit(f"{player} wrote no screenshot")
    reference = os.path.join(args.scene_dir, "ref", f"{ref or args.ref or args.name}.png")
    if os.environ.get("PEL_UPDATE_REFS") == "1" and ref is None:
        shutil.copyfile(capture, reference)
        print(f"reference written: {reference}")
        return
    if not os.path.exists(reference):
        sys.exit(f"no reference image {reference} (run with PEL_UPDATE_REFS=1 and review it)")
    difference = run_scene.compare_png(capture, reference, args.tolerance)
    if difference:
        sys.exit(f"capture {capture} of {player} differs from {reference}: {difference}")


def fails_with(args, command, cwd, message):
    result = run_scene.run_program(command, capture_output=True, text=True, env=run_scene.player_env(), cwd=cwd,
                            timeout=120)
    if result.returncode != 1 or message not in result.stderr:
        sys.exit(f"{command[len(args.emulator)]}: status {result.returncode}, expected 1 with {message!r}:\n"
                 f"{result.stderr}")


def batch_arguments(args, capture):
    return ["-s", "--step", str(args.step), "--frames", str(args.frames), "--screenshot", capture]


def fuse(args, project, player, out, extra=()):
    if os.path.exists(out):
        os.remove(out)
    result = run_scene.run_program([args.peltool, "fuse", project, "-o", out, "--player", player] + list(extra),
                            capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"peltool fuse failed ({result.returncode}):\n{result.stderr}")


def is_windows_executable(path):
    with open(path, "rb") as f:
        return f.read(2) == b"MZ"


def resource_list(path):
    """wrestool's list of the executable's resources, or None without wrestool (Debian's icoutils)."""
    if shutil.which("wrestool") is None:
        return None
    result = subprocess.run(["wrestool", "-l", path], capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"wrestool -l {path} failed:\n{result.stderr}")
    return result.stdout


def check_resources(args, player, fused, project):
    """A Windows player fused by resource: wrestool lists resource 42 once, holding the project's bytes,
    beside every resource the player had (the options dialog among them)."""
    listed = resource_list(fused)
    if listed is None:
        print(f"{args.name}: no wrestool here; resource 42 not listed")
        return
    lines = listed.splitlines()
    projects = [line for line in lines if line.startswith("--type=10 --name=42 ")]
    if len(projects) != 1:
        sys.exit(f"wrestool lists {len(projects)} resources 42 in {fused}:\n{listed}")
    for line in resource_list(player).splitlines():
        key = line.split(" [")[0]
        if not key.startswith("--type=10 --name=42 ") and not any(l.startswith(key) for l in lines):
            sys.exit(f"the fused player lost the resource {key}:\n{listed}")
    extracted = subprocess.run(["wrestool", "-x", "--raw", "--type=10", "--name=42", fused],
                               capture_output=True).stdout
    with open(project, "rb") as f:
        if extracted != f.read():
            sys.exit(f"resource 42 of {fused} is not the project's bytes")
    print(f"{args.name}: wrestool lists resource 42 ({projects[0].split(' [')[0]}) beside the player's own")


def patch_project_resource(fused, project, out, size=None, trailer=None):
    """A copy of a fused Windows player with its resource 42 damaged: the data entry's size changed, or the
    project's last bytes (its table of stream sizes) overwritten."""
    with open(fused, "rb") as f:
        data = bytearray(f.read())
    with open(project, "rb") as f:
        block = f.read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    count = struct.unpack_from("<H", data, pe + 6)[0]
    last = pe + 24 + struct.unpack_from("<H", data, pe + 20)[0] + 40 * (count - 1)
    rva, raw = struct.unpack_from("<I", data, last + 12)[0], struct.unpack_from("<I", data, last + 20)[0]
    at = data.find(block, raw)
    entry = data.find(struct.pack("<II", rva + at - raw, len(block)), raw)
    if at < 0 or entry < 0:
        sys.exit(f"resource 42 of {fused} not found")
    if size is not None:
        struct.pack_into("<I", data, entry + 4, size)
    if trailer is not None:
        data[at + len(block) - len(trailer):at + len(block)] = trailer
    with open(out, "wb") as f:
        f.write(data)


def shows_options_dialog(args, home, elsewhere):
    """The fused Windows player of a project that asks for its settings, run outside batch mode, opens the
    options dialog from its template; Escape cancels it and the player ends with status 0."""
    scene = os.path.join(args.scene_dir, args.dialog_scene)
    dialog_project = os.path.join(args.out_dir, f"{args.name}.dialog.dat")
    run_scene.build_project(args.peltool, scene, dialog_project)
    game = os.path.join(home, "dialog.exe")
    fuse(args, dialog_project, args.player_file or args.pelpak, game)
    player = subprocess.Popen(args.emulator + [game, "-s"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              text=True, env=run_scene.player_env(), cwd=elsewhere)
    try:
        window = run_scene.wait_for_window("^Options$", 30, player)
        if window is None:
            sys.exit(f"no options dialog appeared (status {player.poll()})")
        run_scene.end_with_escape(player, window)
    finally:
        if player.poll() is None:
            player.kill()
            player.wait()
    print(f"{args.name}: the fused player shows its options dialog; Escape cancels it")


def run_fused(args, project):
    player = args.player_file or args.pelpak
    windows = is_windows_executable(player)
    suffix = ".exe" if windows else ""
    fused = os.path.join(args.out_dir, f"{args.name}.game{suffix}")
    fuse(args, project, player, fused)
    if windows:
        check_resources(args, player, fused, project)
    work = tempfile.mkdtemp(prefix="pel_fused_")
    try:
        home = os.path.join(work, "game")
        elsewhere = os.path.join(work, "elsewhere")
        os.makedirs(home)
        os.makedirs(elsewhere)
        game = os.path.join(home, args.name + suffix)
        run = args.emulator + [game]
        shutil.copy2(fused, game)
        capture = os.path.join(args.out_dir, f"{args.name}.png")
        capture_matches(args, run + batch_arguments(args, capture), elsewhere, capture)
        for name in args.expect_beside:
            if not os.path.exists(os.path.join(home, name)):
                sys.exit(f"the project's file {name} is not beside the executable: {sorted(os.listdir(home))}")
            if os.path.exists(os.path.join(elsewhere, name)):
                sys.exit(f"the project's file {name} went to the working folder")
        print(f"{args.name}: the fused player alone in {home} renders its project")
        if windows:
            # The payload appended to a Windows player, as on Linux, runs too.
            fuse(args, project, player, game, ["--append"])
            capture_matches(args, run + batch_arguments(args, capture), elsewhere, capture)
            print(f"{args.name}: the Windows player with the project appended renders it")
            shutil.copy2(fused, game)
        if not args.decoy_scene:
            return
        decoy = os.path.join(args.out_dir, f"{args.name}.decoy.dat")
        run_scene.build_project(args.peltool, os.path.join(args.scene_dir, args.decoy_scene), decoy)
        shutil.copyfile(decoy, os.path.join(home, "pelpak.dat"))
        capture_matches(args, run + batch_arguments(args, capture), elsewhere, capture)
        print(f"{args.name}: the fused project wins over pelpak.dat beside it")
        if windows:
            # Too short to be a project: the file beside the player is read instead.
            patch_project_resource(fused, project, game, size=4)
            capture_matches(args, run + batch_arguments(args, capture), elsewhere, capture, args.decoy_ref)
            print(f"{args.name}: a resource 42 of 4 bytes counts as none")
            patch_project_resource(fused, project, game, trailer=b"\x7f" * 60)
            fails_with(args, run + batch_arguments(args, capture), elsewhere,
                       "Project resource 42 of the player is damaged")
            patch_project_resource(fused, project, game, size=0x7FFFFFF0)
            fails_with(args, run + batch_arguments(args, capture), elsewhere,
                       "Project resource 42 of the player is damaged: its 2147483632 bytes run past")
            print(f"{args.name}: a damaged resource 42 is a fatal error naming it")
        if windows and args.dialog_scene:
            shows_options_dialog(args, home, elsewhere)
        # Fusing the fused player again replaces its project.
        os.remove(os.path.join(home, "pelpak.dat"))
        again = os.path.join(args.out_dir, f"{args.name}.again{suffix}")
        fuse(args, decoy, fused, again)
        if windows:
            check_resources(args, player, again, decoy)
        shutil.copy2(again, game)
        capture_matches(args, run + batch_arguments(args, capture), elsewhere, capture, args.decoy_ref)
        print(f"{args.name}: fused again, the player runs the new project")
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
    parser.add_argument("--decoy-ref", help="fused: the reference image of the decoy scene")
    parser.add_argument("--dialog-scene", help="fused, Windows player: a scene that asks for its settings")
    parser.add_argument("--player-file", help="fused: the player executable to fuse (default --pelpak)")
    parser.add_argument("--emulator", action="append", default=[],
                        help="fused: the program that runs the fused player (Wine), one word per use")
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
        run_scene.stop_private_x_server(server)


if __name__ == "__main__":
    main()
