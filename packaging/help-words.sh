#!/usr/bin/env bash
# Hands help2man a program's own --help and --version, with the program's path shown as its
# name. The commands' sections of the page come from the program's command definitions
# (PROGRAM --command-manual), not from this help.
#
#   help-words.sh PROGRAM --help|--version
set -euo pipefail
program=$1
mode=$2
name=$(basename "$program")

case "$mode" in
  --version) "$program" --version ;;
  help | --help) "$program" --help 2>/dev/null | sed "s#$program#$name#g" ;;
  *) echo "usage: $0 PROGRAM --help|--version" >&2; exit 2 ;;
esac
