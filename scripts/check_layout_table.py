#!/usr/bin/env python3
"""Checks the README's code layout table (the table headed "| folder | what it holds |")
against the tree: every folder that holds a tracked file, down to two levels (three under
src/), is named, and every folder or file the table names is there.

A folder is named by a row of its own (its path in backticks in the first cell, or a
`PARENT/*` or `PARENT/<...>` row over it), by its path in backticks anywhere in the table, or
by its path below a row's folder in backticks in that row (`hw` in the `bench/` row); a folder
above a named one counts as named.

    scripts/check_layout_table.py            check the repository
    scripts/check_layout_table.py --root DIR check the tree at DIR (its README.md and git files)
"""
import os
import re
import subprocess
import sys

HEAD = "| folder | what it holds |"
QUOTED = re.compile(r"`([^`]+)`")


def rows(readme):
    """[(the paths the row is about, the paths its text names)]"""
    found, inside = [], False
    with open(readme, encoding="utf-8") as f:
        for line in f:
            if line.startswith(HEAD):
                inside = True
                continue
            if inside and not line.startswith("|"):
                break
            if inside and not line.startswith("|---"):
                cells = line.strip().strip("|").split("|", 1) + [""]
                heads = [h.rstrip("/") for h in QUOTED.findall(cells[0])]
                found.append((heads, [t.rstrip("/") for t in QUOTED.findall(cells[1])]))
    return found


def folders(top):
    files = subprocess.run(["git", "-C", top, "ls-files"], capture_output=True, text=True,
                           check=True).stdout.splitlines()
    held = set()
    for path in files:
        parts = path.split("/")[:-1]
        depth = 3 if parts[:1] == ["src"] else 2
        for n in range(1, min(len(parts), depth) + 1):
            held.add("/".join(parts[:n]))
    return sorted(held)


def pattern_parent(head):
    """The folder a `PARENT/*` or `PARENT/<...>` row is over, else None."""
    match = re.fullmatch(r"(.+)/(\*|<[^>]+>)", head)
    return match.group(1) if match else None


def named(folder, table):
    everything = {t for heads, text in table for t in heads + text}
    if folder in everything:
        return True
    for heads, text in table:
        for head in heads:
            parent = pattern_parent(head)
            if parent is not None and os.path.dirname(folder) == parent:
                return True
            base = parent if parent is not None else head
            if (base + "/").startswith(folder + "/"):
                return True  # a folder above a named one
            if folder.startswith(base + "/") and os.path.relpath(folder, base) in text:
                return True
    return False


def main():
    args = sys.argv[1:]
    top = args[args.index("--root") + 1] if "--root" in args else \
        os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    readme = os.path.join(top, "README.md")
    table = rows(readme)
    misses = []
    if not table:
        misses.append(f"README.md: no table headed '{HEAD}'")
    for folder in folders(top):
        if not named(folder, table):
            misses.append(f"README.md's layout table does not name {folder}/")
    for heads, _ in table:
        for head in heads:
            path = pattern_parent(head) or head
            if not os.path.exists(os.path.join(top, path)):
                misses.append(f"README.md's layout table names {head}, which the tree lacks")
    for miss in misses:
        print(miss, file=sys.stderr)
    if misses:
        return 1
    print(f"layout table: {len(folders(top))} folders, all named")
    return 0


if __name__ == "__main__":
    sys.exit(main())
