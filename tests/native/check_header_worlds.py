"""Fails when an inline Boost function is emitted by object files of both header worlds of a
planner's side (the Boost a planner's library was built with, and _graphhub's Boost): the
linker would keep one of the two definitions for both."""

import argparse
import subprocess
import sys

WEAK = {"W", "V", "u"}


def weak_boost_symbols(objects):
    found = {}
    for path in objects:
        out = subprocess.run(["nm", "--defined-only", path], check=True, capture_output=True, text=True).stdout
        for line in out.splitlines():
            parts = line.split(maxsplit=2)
            if len(parts) == 3 and parts[1] in WEAK and "5boost" in parts[2]:
                found.setdefault(parts[2], path)
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--planner", nargs="+", required=True, help="objects of the planner's world")
    parser.add_argument("--graphhub", nargs="+", required=True, help="objects of the graphhub world")
    args = parser.parse_args()
    planner, graphhub = weak_boost_symbols(args.planner), weak_boost_symbols(args.graphhub)
    if not graphhub:
        print("no inline Boost code found in the graphhub world's objects: nm output not understood", file=sys.stderr)
        return 1
    shared = sorted(set(planner) & set(graphhub))
    for symbol in shared:
        print(f"{symbol}: {planner[symbol]} and {graphhub[symbol]}", file=sys.stderr)
    return 1 if shared else 0


if __name__ == "__main__":
    sys.exit(main())
