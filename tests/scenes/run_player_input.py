#!/usr/bin/env python3
"""Scene tests of the running player that need input from outside: keys sent with xdotool, a download from
an HTTP server on 127.0.0.1 and a browser that is a recording stand-in for xdg-open. The projects report
what happened in their window title, which the test reads with xdotool; Escape ends the player.

Modes:
  keys   scenes/key_press.json: A is held three times, B twice, the up arrow tapped once; the title must
         show each press, release and held frame of A, B's single held frame (the second hold falls in its
         hold delay), one up press.
  web    scenes/web_open.json: python3 -m http.server serves a page; the download must put the page text into
         the title, and xdg-open must be started once with the browser address as its only argument (under
         Wine the shell's browser starter runs the same stand-in, with the address percent-encoded).

Uses the helpers of tests/scenes/run_scene.py (window search, player environment, peltool build).
"""

import argparse
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_scene  # noqa: E402

# Shell syntax and spaces in the address must reach the browser as plain text.
BROWSER_URL = "http://example.invalid/a b;touch pwned $(id) 'q'&x=1"
PAGE_TEXT = "pelpak web: the page arrived"


def wait_for_title(window, accept, timeout):
    """Polls the title until accept(title) holds; returns the last title seen."""
    deadline = time.monotonic() + timeout
    title = run_scene.window_title(window)
    while time.monotonic() < deadline:
        title = run_scene.window_title(window)
        if title is not None and accept(title):
            break
        time.sleep(0.1)
    return title


def start_player(args, project, env):
    return subprocess.Popen([args.pelpak, project, "-s"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True, env=env)


def hold(key, seconds):
    subprocess.run(["xdotool", "keydown", key], check=True)
    time.sleep(seconds)
    subprocess.run(["xdotool", "keyup", key], check=True)
    time.sleep(0.25)


def run_keys(args, project):
    started = time.monotonic()
    player = start_player(args, project, run_scene.player_env())
    try:
        window = run_scene.wait_for_window("pelpak keys", 30, player)
        if window is None:
            sys.exit("the player's window did not appear")
        run_scene.focus(window)
        for _ in range(3):
            hold("a", 0.5)
        # B's delay of 3 s counts from time 0 too, so B waits until the player has run for longer than that;
        # its second hold then falls inside the delay that its first held frame starts.
        time.sleep(max(0.0, started + 5.0 - time.monotonic()))
        hold("b", 0.5)
        hold("b", 0.5)
        subprocess.run(["xdotool", "key", "Up"], check=True)
        # Exactly three presses and releases of A with held frames between them (the first one in the frame
        # of the press, unless a stalled frame saw the key go down and up at once), one held frame of B,
        # one press of the up arrow.
        expected = re.compile(r"^pelpak keys:(H?PH*R){3}DU$")
        title = wait_for_title(window, lambda t: t.endswith("U"), 10)
        if title is None or not expected.match(title) or title.count("H") < 3:
            sys.exit(f"window title {title!r} does not match {expected.pattern} with three held frames of A")
        print(f"{args.name}: {title}")
        run_scene.end_with_escape(player, window)
    finally:
        if player.poll() is None:
            player.kill()
            player.wait()


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_server(port, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return True
        except OSError:
            time.sleep(0.1)
    return False


def run_web(args, scene_text):
    work = tempfile.mkdtemp(prefix="pel_web_")
    server = None
    player = None
    try:
        site = os.path.join(work, "site")
        os.makedirs(site)
        with open(os.path.join(site, "page.txt"), "w") as f:
            f.write(PAGE_TEXT)
        # The stand-in browser writes its argument count and each argument in brackets.
        bin_dir = os.path.join(work, "bin")
        os.makedirs(bin_dir)
        record = os.path.join(work, "xdg-open.txt")
        stand_in = os.path.join(bin_dir, "xdg-open")
        with open(stand_in, "w") as f:
            f.write("#!/bin/sh\n"
                    f"{{ echo \"$#\"; for a in \"$@\"; do echo \"[$a]\"; done; }} > '{record}.part'\n"
                    f"mv '{record}.part' '{record}'\n")
        os.chmod(stand_in, 0o755)

        port = free_port()
        server = subprocess.Popen([sys.executable, "-m", "http.server", str(port), "--bind", "127.0.0.1",
                                   "--directory", site], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_for_server(port, 20):
            sys.exit("the HTTP server did not start")

        text = scene_text.replace("@PORT@", str(port)).replace("@BROWSER_URL@", BROWSER_URL.replace('"', '\\"'))
        scene = os.path.join(work, "web_open.json")
        with open(scene, "w") as f:
            f.write(text)
        project = os.path.join(args.out_dir, f"{args.name}.dat")
        run_scene.build_project(args.peltool, scene, project)

        env = run_scene.player_env()
        env["PATH"] = bin_dir + os.pathsep + env.get("PATH", "")
        player = start_player(args, project, env)
        window = run_scene.wait_for_window("pelpak web", 30, player)
        if window is None:
            sys.exit("the player's window did not appear")
        title = wait_for_title(window, lambda t: t == PAGE_TEXT, 30)
        if title != PAGE_TEXT:
            sys.exit(f"window title {title!r}, expected the page text {PAGE_TEXT!r}")
        deadline = time.monotonic() + 10
        while not os.path.exists(record) and time.monotonic() < deadline:
            time.sleep(0.1)
        if not os.path.exists(record):
            sys.exit("xdg-open was not started")
        with open(record) as f:
            recorded = f.read()
        # The Windows shell hands the browser the address with its spaces and quotes percent-encoded.
        if not (recorded.startswith("1\n[") and recorded.endswith("]\n")
                and urllib.parse.unquote(recorded[3:-2]) == BROWSER_URL):
            sys.exit(f"xdg-open got {recorded!r}, expected the address as its only argument")
        if os.path.exists(os.path.join(os.getcwd(), "pwned")):
            sys.exit("the browser address was run by a shell")
        print(f"{args.name}: page text in the title, xdg-open started with the address")
        run_scene.end_with_escape(player, window)
    finally:
        if player is not None and player.poll() is None:
            player.kill()
            player.wait()
        if server is not None:
            server.kill()
            server.wait()
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--peltool", required=True)
    parser.add_argument("--pelpak", required=True)
    parser.add_argument("--scene-dir", required=True)
    parser.add_argument("--out-dir", required=True)
    parser.add_argument("--name", required=True)
    parser.add_argument("--mode", choices=["keys", "web"], required=True)
    args = parser.parse_args()

    # An X server of this test's own, as run_scene.py starts one.
    server = run_scene.start_private_x_server()
    try:
        os.makedirs(args.out_dir, exist_ok=True)
        if args.mode == "keys":
            project = os.path.join(args.out_dir, f"{args.name}.dat")
            run_scene.build_project(args.peltool, os.path.join(args.scene_dir, "key_press.json"), project)
            run_keys(args, project)
        else:
            with open(os.path.join(args.scene_dir, "web_open.json")) as f:
                run_web(args, f.read())
    finally:
        run_scene.stop_private_x_server(server)


if __name__ == "__main__":
    main()
