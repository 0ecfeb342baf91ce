#!/usr/bin/env python3
"""--watch in the running player: a text project whose script prints "version 1" every 100 frames is run
with --watch in batch mode; the script is then saved with a compile error (the player must report it with
its position and keep running the old version), then saved as version 2, which prints "version 2" and ends
the program. The new version must be seen in a later frame than the old one, in the same run."""
import argparse
import os
import re
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_scene  # noqa: E402

PROJECT = """{"class": "TPelApplication", "id": "app", "RequestedWidth": 160, "RequestedHeight": 120,
 "OnAppStart": [{"class": "TPelLibrary", "Source": {"file": "watched.pel"}}],
 "OnUpdate": [{"class": "TPelExpression", "Expression": "tick();"}]}
"""
VERSION_1 = 'int n = 0;\nvoid tick() { n++; if (n % 100 == 1) debugOutput("version 1"); }\n'
BROKEN = 'int n = 0;\nvoid tick() { n++ if (n == 1) debugOutput("broken"); }\n'
VERSION_2 = 'int n = 0;\nvoid tick() { n++; if (n % 100 == 1) debugOutput("version 2"); if (n > 300) requestExit(); }\n'


def save(path, text):
    # As editors save: the whole new text at once, so that the player never reads half a file.
    with open(path + ".new", "w") as f:
        f.write(text)
    os.replace(path + ".new", path)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--pelpak", required=True)
    parser.add_argument("--out-dir", required=True)
    args = parser.parse_args()
    work = os.path.join(args.out_dir, "watch")
    os.makedirs(work, exist_ok=True)
    project = os.path.join(work, "watched.json")
    script = os.path.join(work, "watched.pel")
    with open(project, "w") as f:
        f.write(PROJECT)
    with open(script, "w") as f:
        f.write(VERSION_1)

    server = run_scene.start_private_x_server()
    lines = []
    try:
        player = subprocess.Popen([args.pelpak, "--watch", project, "--step", "0.02", "--frames", "100000000",
                                   "--log", "-s"], stderr=subprocess.PIPE, text=True, env=run_scene.player_env())
        reader = threading.Thread(target=lambda: lines.extend(iter(player.stderr.readline, "")), daemon=True)
        reader.start()

        def wait_for(text, timeout=30):
            deadline = time.monotonic() + timeout
            while time.monotonic() < deadline:
                if any(text in line for line in lines):
                    return
                if player.poll() is not None and not reader.is_alive():
                    break
                time.sleep(0.05)
            player.kill()
            sys.exit(f"no line with {text!r} from the player; it wrote:\n{''.join(lines)}")

        wait_for("version 1")
        save(script, BROKEN)
        wait_for("pelpak --watch: ")
        time.sleep(0.3)
        save(script, VERSION_2)
        wait_for("version 2")
        status = player.wait(timeout=60)
        reader.join(timeout=5)
    finally:
        run_scene.stop_private_x_server(server)

    text = "".join(lines)
    if status != 0:
        sys.exit(f"pelpak exited with {status}:\n{text}")
    error = [line for line in lines if line.startswith("pelpak --watch: ")]
    if not any("watched.pel:2:19: expected ';'" in line for line in error):
        sys.exit(f"the build error does not name its position:\n{text}")
    old = [int(m) for m in re.findall(r"\[frame (\d+)\] version 1", text)]
    new = [int(m) for m in re.findall(r"\[frame (\d+)\] version 2", text)]
    if not old or not new or min(new) <= max(old):
        sys.exit(f"version 2 is not seen after version 1:\n{text}")
    if "broken" in text:
        sys.exit(f"the broken version ran:\n{text}")
    print(f"watch: version 1 until frame {max(old)}, the error reported, version 2 from frame {min(new)}")


if __name__ == "__main__":
    main()
