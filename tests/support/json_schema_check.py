"""Checks a program's --json output against its command's schema.

    json_schema_check.py SCHEMA_DIR PROGRAM [ARG...] < STDOUT
    json_schema_check.py SCHEMA_DIR PROGRAM --shell-words 'ARGS' < STDOUT

The output must be exactly one JSON object on one line, with "schema": 2, every key in it
snake_case; a failure
({"error": ...}) is checked against error.schema.json, anything else against the schema of
the command the arguments name (SCHEMA_DIR/PROGRAM.WORD[-WORD].schema.json, or
PROGRAM.schema.json for a program of one command). Exit status 0 when it holds, 1 with the
reason on standard output when not.
"""
import json
import os
import re
import shlex
import sys

import jsonschema

SNAKE_CASE = re.compile(r"[a-z][a-z0-9]*(_[a-z0-9]+)*")


def odd_keys(value, path=""):
    """The keys anywhere in `value` that are not snake_case, each with where it stands."""
    if isinstance(value, dict):
        for key, item in value.items():
            if not SNAKE_CASE.fullmatch(key):
                yield path + "/" + key
            yield from odd_keys(item, path + "/" + key)
    elif isinstance(value, list):
        for i, item in enumerate(value):
            yield from odd_keys(item, "%s/%d" % (path, i))


def command_schema(schema_dir, program, args):
    names = {f[len(program) + 1:-len(".schema.json")]
             for f in os.listdir(schema_dir)
             if f.startswith(program + ".") and f.endswith(".schema.json")}
    words = [a for a in args if not a.startswith("-")]
    for i, word in enumerate(words):
        if i + 1 < len(words) and word + "-" + words[i + 1] in names:
            return program + "." + word + "-" + words[i + 1]
        if word in names:
            return program + "." + word
    return program


def main():
    schema_dir, program, args = sys.argv[1], os.path.basename(sys.argv[2]), sys.argv[3:]
    if args[:1] == ["--shell-words"]:
        args = shlex.split(args[1])
    text = sys.stdin.read()
    if not text.endswith("\n") or text.count("\n") != 1:
        print("standard output is not one line: %r" % text[:400])
        return 1
    try:
        value = json.loads(text)
    except ValueError as error:
        print("standard output is not JSON (%s): %r" % (error, text[:400]))
        return 1
    if not isinstance(value, dict):
        print("standard output is not a JSON object: %r" % text[:400])
        return 1
    # One naming rule for every key, whatever a schema allows.
    odd = list(odd_keys(value))
    if odd:
        print("keys that are not snake_case: %s in %s" % (", ".join(odd), text[:400]))
        return 1
    name = "error" if "error" in value else command_schema(schema_dir, program, args)
    path = os.path.join(schema_dir, name + ".schema.json")
    if not os.path.exists(path):
        print("no schema %s for: %s %s" % (path, program, " ".join(args)))
        return 1
    with open(path) as f:
        schema = json.load(f)
    try:
        jsonschema.Draft202012Validator(schema).validate(value)
    except jsonschema.ValidationError as error:
        print("%s: %s at %s in %s" % (name, error.message,
                                      "/".join(str(p) for p in error.absolute_path) or "the top",
                                      text[:600]))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
