#!/usr/bin/env python3
"""Checks the #include lines of the tree against the table of allowed layer edges.

The table (scripts/layers.txt) names the tree's parts, each a folder or a single file given by
its path from the repository's top, and for each part the parts its files may include. A file
belongs to the longest part its path starts with; an #include is resolved as the build
resolves it ("..." beside the including file first, then, as <...> is, under src/, tests/,
fuzz/, fuzz/support/, apps/ and each program's folder) and belongs to a part the same way.
Including a file of one's own part is always allowed; any other edge must be in the table, and
every part must hold a file. Includes that resolve to no file of the tree (the C++ library's
and other libraries' headers) are not checked.

    scripts/check_layers.py            check the tree; exit 1 and name every edge not allowed
    scripts/check_layers.py --edges    print the edges the tree has, part to part
    scripts/check_layers.py --root DIR check the tree at DIR (its own scripts/layers.txt)
"""
import os
import re
import sys

SOURCES = ("src", "apps", "tests", "fuzz", "bench")
TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SEARCH = []


def set_top(top):
    """Checks the tree at `top` (the repository's by default)."""
    global TOP, SEARCH
    TOP = top
    apps = os.path.join(top, "apps")
    programs = sorted(d for d in os.listdir(apps) if os.path.isdir(os.path.join(apps, d))) \
        if os.path.isdir(apps) else []
    SEARCH = ["src", "tests", "fuzz", "fuzz/support", "apps"] + [f"apps/{d}" for d in programs]
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)')


def read_table(path):
    parts = {}
    with open(path, encoding="utf-8") as table:
        for number, line in enumerate(table, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            if ":" not in line:
                sys.exit(f"{path}:{number}: expected 'part: allowed part ...'")
            part, allowed = line.split(":", 1)
            part = part.strip().rstrip("/")
            if part in parts:
                sys.exit(f"{path}:{number}: part {part} listed twice")
            parts[part] = set(allowed.split())
    for part, allowed in parts.items():
        expanded = set()
        for target in allowed:
            if target.endswith("/*"):
                under = [p for p in parts if p.startswith(target[:-1])]
                if not under:
                    sys.exit(f"{path}: {part} may include {target}, which holds no part")
                expanded.update(under)
            elif target in parts:
                expanded.add(target)
            else:
                sys.exit(f"{path}: {part} may include {target}, which is no part of the table")
        parts[part] = expanded
    return parts


def part_of(path, parts):
    best = None
    for part in parts:
        if path == part or path.startswith(part + "/"):
            if best is None or len(part) > len(best):
                best = part
    return best


def resolve(including, name, quoted):
    for base in ([os.path.dirname(including)] if quoted else []) + SEARCH:
        candidate = os.path.normpath(os.path.join(base, name))
        if os.path.isfile(os.path.join(TOP, candidate)):
            return candidate
    return None


def source_files():
    for folder in SOURCES:
        for root, dirs, files in os.walk(os.path.join(TOP, folder)):
            dirs[:] = sorted(d for d in dirs if d not in ("corpus", "seeds") or folder != "fuzz")
            for name in sorted(files):
                if name.endswith((".h", ".cpp", ".c")):
                    yield os.path.relpath(os.path.join(root, name), TOP)


def edges(parts):
    """(from part, to part) -> [(file, line number, included file)], the files in no part, and
    the parts that hold no file"""
    found = {}
    unplaced = []
    held = set()
    for path in source_files():
        source = part_of(path, parts)
        if source is None:
            unplaced.append(path)
            continue
        held.add(source)
        with open(os.path.join(TOP, path), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                name = match.group(1) or match.group(2)
                target_path = resolve(path, name, match.group(1) is not None)
                if target_path is None:
                    continue
                target = part_of(target_path, parts)
                if target is None:
                    unplaced.append(target_path)
                    continue
                if target != source:
                    found.setdefault((source, target), []).append((path, number, name))
    return found, sorted(set(unplaced)), sorted(set(parts) - held)


def main():
    args = sys.argv[1:]
    set_top(args[args.index("--root") + 1] if "--root" in args else TOP)
    parts = read_table(os.path.join(TOP, "scripts", "layers.txt"))
    found, unplaced, empty = edges(parts)
    if "--edges" in args:
        for (source, target), where in sorted(found.items()):
            print(f"{source} -> {target} ({len(where)})")
        return 0
    failed = False
    for path in unplaced:
        print(f"{path}: in no part of scripts/layers.txt", file=sys.stderr)
        failed = True
    # A part the tree no longer has (a folder moved or gone) would describe layers that are not
    # there.
    for part in empty:
        print(f"scripts/layers.txt: {part} holds no file of the tree", file=sys.stderr)
        failed = True
    for (source, target), where in sorted(found.items()):
        if target in parts[source]:
            continue
        failed = True
        for path, number, name in where:
            print(f'{path}:{number}: {source} may not include {target} ("{name}")', file=sys.stderr)
    if failed:
        print("layer check failed: move the code, or allow the edge in scripts/layers.txt if "
              "the layers say it is right", file=sys.stderr)
        return 1
    print(f"layer check: {len(parts)} parts, {len(found)} edges, all allowed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
