#!/usr/bin/env bash
# Reads the help of a program built with the project's command-line library, and of each of
# its subcommands (two levels deep), so that man pages and completions are made from what
# the program itself says and cannot drift from it.
#
#   help-words.sh PROGRAM help         the whole help, each subcommand's under a heading
#                                      (--help and --version too, for help2man)
#   help-words.sh PROGRAM words        one line per command path: PATH|WORDS, where
#                                      WORDS are its subcommands and options
set -euo pipefail
program=$1
mode=$2
name=$(basename "$program")

# The subcommand names listed in a help text.
subcommands() {
  awk '/^Subcommands:/{on=1; next} on && /^$/{on=0} on && /^  [^ ]/{print $1}'
}
# The options a help text lists (each of "-o,--output TEXT" gives -o and --output).
options() {
  awk '/^Options:/{on=1; next} on && /^$/{on=0}
       on && /^  -/{split($1, names, ","); for (i in names) print names[i]}'
}

# A help text with the program's path shown as its name.
help_of() { "$program" "$@" --help 2>/dev/null | sed "s#$program#$name#g" || true; }

emit_help() {
  local path=("$@")
  local text
  text=$(help_of "${path[@]}")
  if ((${#path[@]})); then
    printf '\n%s %s\n' "$name" "${path[*]}"
    printf '%s\n' "$text" | sed 1d
  else
    printf '%s\n' "$text"
  fi
  local sub
  if ((${#path[@]} < 2)); then
    for sub in $(printf '%s\n' "$text" | subcommands); do emit_help "${path[@]}" "$sub"; done
  fi
}

emit_words() {
  local path=("$@")
  local text
  text=$(help_of "${path[@]}")
  local subs
  subs=$(printf '%s\n' "$text" | subcommands | tr '\n' ' ')
  # The tool's own DOS-style options, which its description lists, e.g. "(/C, /X, /?)".
  local dos=""
  ((${#path[@]})) || dos=$(printf '%s\n' "$text" | sed -n 1p | grep -o '/[A-Z?]\+' | tr '\n' ' ' || true)
  printf '%s|%s%s%s\n' "${path[*]}" "$subs" "$(printf '%s\n' "$text" | options | tr '\n' ' ')" "$dos"
  local sub
  if ((${#path[@]} < 2)); then
    for sub in $subs; do emit_words "${path[@]}" "$sub"; done
  fi
}

case "$mode" in
  --version) "$program" --version ;;
  help | --help) emit_help ;;
  words) emit_words ;;
  *) echo "usage: $0 PROGRAM help|words" >&2; exit 2 ;;
esac
