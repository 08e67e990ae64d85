"""Checks the README's table of --json forms against the programs themselves: every command
each program defines (its own --command-words) has a row, the row names the command's schema
file, that file is in packaging/schema, and the row gives the exit statuses. Exit status 0
when all hold, 1 with each miss on standard output.

    readme_json_table.py README.md SCHEMA_DIR PROGRAM_PATH...
"""
import os
import re
import subprocess
import sys


def leaf_commands(program):
    """The program's commands as word lists ([] for a program of one command)."""
    lines = subprocess.run([program, "--command-words"], capture_output=True, text=True,
                           check=True).stdout.splitlines()
    leaves = []
    for line in lines:
        path, subcommands = (line.split("\t") + ["", ""])[:2]
        if not subcommands.strip() or not path:
            words = path.split()
            if words or not any(l.split("\t")[0] for l in lines):
                leaves.append(words)
    return leaves


def table_rows(readme):
    """Each row of the table whose head is "| command |": (the commands it names, its cells)."""
    rows, inside = [], False
    for line in open(readme, encoding="utf-8"):
        if line.startswith("| command |"):
            inside = True
            continue
        if inside and not line.startswith("|"):
            break
        if inside and not line.startswith("|---"):
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            named = re.findall(r"`([^`]+)`", cells[0])
            program = named[0].split()[0] if named else ""
            commands = [n if n.split()[0] == program else program + " " + n for n in named]
            rows.append((commands, cells))
    return rows


def main():
    readme, schema_dir, programs = sys.argv[1], sys.argv[2], sys.argv[3:]
    rows = table_rows(readme)
    misses = []
    if not rows:
        misses.append("no table of --json forms in " + readme)
    for path in programs:
        program = os.path.basename(path)
        for words in leaf_commands(path):
            command = " ".join([program] + words)
            schema = program + ("." + "-".join(words) if words else "") + ".schema.json"
            if not os.path.exists(os.path.join(schema_dir, schema)):
                misses.append("%s: no %s" % (command, schema))
            named = [cells for commands, cells in rows if command in commands]
            if not named:
                misses.append("%s: no row" % command)
                continue
            row = next((cells for cells in named if schema in cells[2]), None)
            if row is None:
                misses.append("%s: no row names %s" % (command, schema))
            elif not re.search(r"\b[012]\b", row[3]):
                misses.append("%s: its row gives no exit statuses" % command)
    for miss in misses:
        print(miss)
    return 1 if misses else 0


if __name__ == "__main__":
    sys.exit(main())
