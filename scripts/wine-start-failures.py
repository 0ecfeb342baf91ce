#!/usr/bin/env python3
"""Lists the tests of the last ctest run in a build folder that failed without printing anything: under
load Wine now and then fails to start a process (status 1, no output at all, in a hundredth of a second).
Every test program of ours prints before it can fail (GoogleTest its first line, the player its error),
so an empty output is a start that never happened. Prints one test name per line.
Usage: wine-start-failures.py BUILD_DIR"""
import os
import re
import sys


def main():
    if len(sys.argv) != 2 or sys.argv[1] in ("-h", "--help"):
        print(__doc__)
        return 0 if len(sys.argv) == 2 else 2
    temporary = os.path.join(sys.argv[1], "Testing", "Temporary")
    try:
        with open(os.path.join(temporary, "LastTestsFailed.log")) as f:
            failed = [line.split(":", 1)[1].strip() for line in f if ":" in line]
        with open(os.path.join(temporary, "LastTest.log"), errors="replace") as f:
            log = f.read()
    except OSError:
        return 0
    for name in failed:
        # Each test's output sits between "Output:" and "<end of output>" after its "Test: NAME" line.
        match = re.search(r"Test: " + re.escape(name) + r"\n.*?Output:\n-+\n(.*?)<end of output>", log, re.S)
        if match and not match.group(1).strip():
            print(name)
    return 0


if __name__ == "__main__":
    sys.exit(main())
