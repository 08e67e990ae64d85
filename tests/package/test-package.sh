#!/usr/bin/env bash
# Checks the Debian package as a user meets it: unpacked into a scratch root, its programs
# run from there (a board made from the installed example board, then a flash as in the
# demo), every man page renders, every completion offers the program's subcommands, and
# lintian reports no errors.
#
#   tests/package/test-package.sh PACKAGE.deb
set -euo pipefail
deb=$(realpath "$1")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
root=$scratch/root
dpkg-deb -x "$deb" "$root"
bin=$root/usr/bin
programs=(trevlo trevlo-board trevlo-kit trevlo-pack varnholt)

for p in "${programs[@]}"; do
  [[ -x $bin/$p ]] || fail "$p is not installed"
  "$bin/$p" --version | grep -qx "$p [0-9.]*" || fail "$p --version"
done
[[ -f $root/usr/share/doc/trevlo/copyright ]] || fail "no copyright file"
[[ -f $root/usr/share/doc/trevlo/README.md ]] || fail "no README"

# A board made without --from is the installed example; then the demo's flash.
env -u TREVLO_ALLOW_HARDWARE "$bin/trevlo-board" new "$scratch/board" >/dev/null
cmp -s "$scratch/board/board.toml" "$root/usr/share/trevlo/boards/example.toml" ||
  fail "trevlo-board new did not take the installed example board"
model=$("$bin/trevlo-board" info "$scratch/board" | sed -n 's/^model: //p')
"$bin/trevlo-pack" image --model "$model" --version L2.00 --date 2026/12/01 --min 1.00 \
  -o "$scratch/image.bin" >/dev/null
"$bin/trevlo-pack" build --tool "$bin/trevlo" --image "$scratch/image.bin" --base-name TREVLO \
  -o "$scratch/TREVLO.EXE" >/dev/null
mkdir -p "$scratch/board/C/UTIL"
cp "$scratch/TREVLO.EXE" "$scratch/board/C/UTIL/TREVLO.EXE"
env -u TREVLO_ALLOW_HARDWARE "$bin/trevlo-board" run "$scratch/board" --json -- \
  'C:\UTIL\TREVLO.EXE' /C >"$scratch/run.txt" || fail "the run failed: $(cat "$scratch/run.txt")"
grep -q '"outcome":"flashed"' "$scratch/run.txt" || fail "no flash: $(cat "$scratch/run.txt")"
"$bin/trevlo-board" info "$scratch/board" | grep -qx 'version: L2.00' || fail "version after"

# Every page renders without warnings and holds the written sections.
for p in "${programs[@]}"; do
  page=$root/usr/share/man/man1/$p.1.gz
  [[ -f $page ]] || fail "no man page for $p"
  text=$(MANWIDTH=80 man --warnings -l "$page" 2>"$scratch/man-warnings") || fail "man -l $p"
  [[ ! -s $scratch/man-warnings ]] || fail "man -l $p: $(cat "$scratch/man-warnings")"
  grep -q '^EXIT STATUS' <<<"$text" || fail "$p's page has no EXIT STATUS"
  grep -q -- '--help' <<<"$text" || fail "$p's page lacks its options"
done
MANWIDTH=80 man -l "$root/usr/share/man/man1/trevlo.1.gz" | grep -q '^RISKS' ||
  fail "trevlo's page has no RISKS"

# Completion: the first word offers the subcommands the program's help lists.
completions=$root/usr/share/bash-completion/completions
complete_words() { # PROGRAM WORDS... : what completes the last word
  local p=$1
  shift
  bash -c 'source "$1"; shift; fn=$(complete -p "$1" | sed "s/.*-F \([^ ]*\).*/\1/");
           COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); "$fn"; printf "%s\n" "${COMPREPLY[@]}"' \
    _ "$completions/$p" "$p" "$@"
}
for p in trevlo-board trevlo-kit trevlo-pack; do
  expected=$("$bin/$p" --help | awk '/^Subcommands:/{on=1; next} on && /^  [^ ]/{print $1}')
  [[ -n $expected ]] || fail "$p lists no subcommands"
  [[ $(complete_words "$p" "") == "$expected" ]] || fail "$p's completion of its subcommands"
done
complete_words trevlo-kit pci "" | grep -qx read || fail "trevlo-kit pci <TAB>"
complete_words trevlo-board run --j | grep -qx -- --json || fail "trevlo-board run --j<TAB>"
complete_words trevlo /A | grep -qx /ALL || fail "trevlo /A<TAB>"

# lintian: no errors (warnings and notes are shown, not fatal).
lintian --tag-display-limit 0 "$deb" >"$scratch/lintian.txt" 2>&1 || true
cat "$scratch/lintian.txt"
if grep -q '^E: ' "$scratch/lintian.txt"; then fail "lintian reports errors"; fi
echo "package checks passed: $(basename "$deb")"
