#!/usr/bin/env python3
"""Runs one check of the Windows player's options dialog or fatal message box under Wine: builds the scene
with peltool, starts the player through pel_dialog_watcher (which reports every dialog and window of that
one process and answers them: see dialog_watcher.cpp) and judges the report.

  --expect dialog   the options dialog must come first with the six screen modes, the project's mode
                    selected and the full-screen box as the project and switches set it, placed where the
                    player puts it; after the watcher's answer (--choose, --full-screen, --press) the
                    player's window must have the size chosen (--expect-window WxH, --expect-popup), or no
                    window may open at all (--expect-window none).
  --expect box      a "PELPAK Error" message box must show --expect-text, owned by the player's window
                    (--expect-owner CLASS) or by nothing (--expect-owner none); pressing OK ends the player.
                    With --close-on-box the player's window is closed first, while the box shows: the
                    player must still be there to end with the box's status.
  --expect none     batch mode (--frames and --step are added): no dialog or box is ever shown.

In every case the player's exit status must be --expect-exit, and with --expect-text its standard error
must hold "PELPAK Error: TEXT". A blocked dialog always reaches the watcher, which polls until the player
ends, so "none" needs no waiting time; a player that hangs is ended by the watcher's --timeout.
"""

import argparse
import json
import os
import signal
import subprocess
import sys

import run_scene

SCREEN_MODES = ["Use Desktop resolution", "640x480", "800x600", "1024x768", "1280x800", "1280x1024"]
# Where the player places its options dialog: its top-left corner from the desktop's centre.
DIALOG_OFFSET = (104, 60)
WATCH_TIMEOUT = 90


def windows_path(path):
    """The path as Wine's Z: drive, which maps the Unix root, names it."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run_watcher(args, project):
    stderr_file = os.path.join(args.out_dir, f"{args.name}.stderr.txt")
    if os.path.exists(stderr_file):
        os.remove(stderr_file)
    command = [args.wine, args.watcher, "--timeout", str(WATCH_TIMEOUT), "--stderr", windows_path(stderr_file),
               "--press", args.press]
    if args.expect == "dialog":
        # The window the dialog's answer opens is closed once reported, which ends the player.
        command += ["--close-window", args.window_class]
    elif args.close_on_box:
        command += ["--close-window", args.window_class, "--close-on-box"]
    if args.choose is not None:
        command += ["--choose", str(args.choose)]
    if args.full_screen is not None:
        command += ["--full-screen", str(args.full_screen)]
    command += ["--", windows_path(args.pelpak), windows_path(project), "-s"] + args.switch
    if args.expect == "none":
        command += ["--step", "0.02", "--frames", "3"]
    # A session of its own, so that a watcher stuck beyond its own limit goes with everything it started.
    watcher = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                               start_new_session=True)
    try:
        out, err = watcher.communicate(timeout=WATCH_TIMEOUT + 60)
    except subprocess.TimeoutExpired:
        os.killpg(watcher.pid, signal.SIGKILL)
        watcher.communicate()
        sys.exit("the watcher did not end within its time limit")
    events = []
    for line in out.splitlines():
        try:
            events.append(json.loads(line))
        except ValueError:
            pass  # Wine's own output
    if watcher.returncode != 0:
        sys.exit(f"the watcher failed with status {watcher.returncode}:\n{out}{err}")
    player_stderr = ""
    if os.path.exists(stderr_file):
        with open(stderr_file, encoding="utf-8", errors="replace") as f:
            player_stderr = f.read()
    return events, player_stderr


def control(dialog, class_name, control_id):
    for item in dialog["controls"]:
        if item["class"].lower() == class_name.lower() and item["id"] == control_id:
            return item
    sys.exit(f"the dialog has no {class_name} with id {control_id}: {dialog['controls']}")


def check_options_dialog(args, dialog):
    if dialog["caption"] != "Options":
        sys.exit(f"the options dialog is captioned {dialog['caption']!r}")
    if dialog["owner"]:
        sys.exit(f"the options dialog is owned by a {dialog['owner']} window; it opens before any window")
    modes = control(dialog, "ComboBox", 100)
    if modes["entries"] != SCREEN_MODES or not modes["dropDownList"]:
        sys.exit(f"the screen-mode list holds {modes['entries']}, expected the drop-down list {SCREEN_MODES}")
    if modes["selected"] != args.expect_selected:
        sys.exit(f"screen mode {modes['selected']} is selected, expected {args.expect_selected}")
    full_screen = control(dialog, "Button", 101)
    if full_screen["checked"] != args.expect_checked:
        sys.exit(f"the full-screen box reads {full_screen['checked']}, expected {args.expect_checked}")
    for button_id, text in ((1, "OK"), (2, "Cancel")):
        button = control(dialog, "Button", button_id)
        if button["text"].replace("&", "") != text or not button["visible"]:
            sys.exit(f"button {button_id} is {button}, expected a visible {text!r}")
    width, height = dialog["desktop"]
    expected_at = [width // 2 - DIALOG_OFFSET[0], height // 2 - DIALOG_OFFSET[1]]
    if dialog["rect"][:2] != expected_at:
        sys.exit(f"the dialog is at {dialog['rect'][:2]}, expected {expected_at} on a {width}x{height} desktop")


def check_window(args, events):
    windows = [e for e in events if e["event"] == "window" and e["class"] == args.window_class]
    if args.expect_window == "none":
        if windows:
            sys.exit(f"the player opened its window after the dialog was cancelled: {windows[0]}")
        return
    if not windows:
        sys.exit(f"the player's {args.window_class} window never appeared: {events}")
    window = windows[0]
    size = [int(v) for v in args.expect_window.split("x")]
    if window["client"] != size:
        sys.exit(f"the player's window is {window['client']}, expected {size} as chosen in the dialog")
    if window["popup"] != args.expect_popup or window["caption"] == args.expect_popup:
        kind = "a full-screen popup" if args.expect_popup else "a captioned window"
        sys.exit(f"the player's window is not {kind}: {window}")


def check_box(args, box):
    if box["caption"] != "PELPAK Error":
        sys.exit(f"the message box is captioned {box['caption']!r}, expected 'PELPAK Error'")
    texts = [c["text"] for c in box["controls"] if c["class"].lower() == "static" and c["text"]]
    if not any(args.expect_text in text for text in texts):
        sys.exit(f"the message box shows {texts}, expected {args.expect_text!r}")
    owner = box["owner"] or "none"
    if owner != args.expect_owner:
        sys.exit(f"the message box is owned by {owner!r}, expected {args.expect_owner!r}")
    ok = control(box, "Button", 1)
    if ok["text"].replace("&", "") != "OK":
        sys.exit(f"the message box's button reads {ok['text']!r}, expected 'OK'")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--wine", required=True, help="the emulator that runs Windows programs")
    parser.add_argument("--watcher", required=True, help="pel_dialog_watcher.exe")
    parser.add_argument("--peltool", required=True, help="a command that runs peltool")
    parser.add_argument("--pelpak", required=True, help="pelpak.exe")
    parser.add_argument("--scene-dir", required=True)
    parser.add_argument("--out-dir", required=True)
    parser.add_argument("--name", required=True)
    parser.add_argument("--scene", required=True, help="the scene file")
    parser.add_argument("--expect", choices=["dialog", "box", "none"], required=True)
    parser.add_argument("--switch", action="append", default=[], help="a player switch (-f, -w)")
    parser.add_argument("--window-class", default="OpenGL", help="the class of the player's window")
    parser.add_argument("--choose", type=int, help="dialog: the screen mode to pick")
    parser.add_argument("--full-screen", type=int, choices=[0, 1], help="dialog: the full-screen box to set")
    parser.add_argument("--press", choices=["ok", "cancel"], default="ok")
    parser.add_argument("--expect-selected", type=int, default=0)
    parser.add_argument("--expect-checked", type=int, default=0)
    parser.add_argument("--expect-window", default="none", help="WxH of the player's window, or none")
    parser.add_argument("--expect-popup", action="store_true")
    parser.add_argument("--expect-text", help="the fatal message")
    parser.add_argument("--expect-owner", default="none", help="class of the box's owner window, or none")
    parser.add_argument("--close-on-box", action="store_true",
                        help="box: close the player's window while the box shows, then press it")
    parser.add_argument("--expect-exit", type=int, required=True)
    args = parser.parse_args()

    os.makedirs(args.out_dir, exist_ok=True)
    project = os.path.join(args.out_dir, f"{args.name}.dat")
    run_scene.build_project(args.peltool, os.path.join(args.scene_dir, args.scene), project)
    events, player_stderr = run_watcher(args, project)

    if any(e["event"] == "timeout" for e in events):
        sys.exit(f"the player did not end within {WATCH_TIMEOUT} s (ended by the watcher): {events}\n"
                 f"{player_stderr}")
    dialogs = [e for e in events if e["event"] == "dialog"]
    if args.expect == "none" and dialogs:
        sys.exit(f"a batch run showed {len(dialogs)} dialog(s): {dialogs}")
    if args.expect != "none" and len(dialogs) != 1:
        sys.exit(f"expected one {args.expect}, the player showed {len(dialogs)}: {dialogs}")
    if args.expect == "dialog":
        check_options_dialog(args, dialogs[0])
        check_window(args, events)
    elif args.expect == "box":
        check_box(args, dialogs[0])
        if args.close_on_box and not any(e["event"] == "closed" and e["gone"] for e in events):
            status = next((e["status"] for e in events if e["event"] == "exit"), None)
            sys.exit(f"the player ended with status {status} when its window was closed while the box "
                     f"still showed: {events}\n{player_stderr}")
    status = next(e["status"] for e in events if e["event"] == "exit")
    if status != args.expect_exit:
        sys.exit(f"the player ended with status {status}, expected {args.expect_exit}:\n{player_stderr}")
    if args.expect_text and f"PELPAK Error: {args.expect_text}" not in player_stderr:
        sys.exit(f"the player's stderr lacks 'PELPAK Error: {args.expect_text}':\n{player_stderr}")
    print(f"{args.name}: {args.expect} as expected, status {status}")


if __name__ == "__main__":
    main()
