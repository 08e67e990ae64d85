#!/usr/bin/env bash
# Checks the Debian package as a user meets it: unpacked into a scratch root, its programs
# run from there (a board made from the installed example board, then a flash as in the
# demo), every man page renders with its sections, every EXAMPLES line of every page runs
# and does what it says (its --json form checked against the installed schemas), the
# completions offer what the programs take, and lintian -I --pedantic reports nothing beyond
# the package's reasoned overrides.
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
  "$bin/$p" --version | grep -x "$p [0-9.]*" >/dev/null || fail "$p --version"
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
# No path of the build machine in the programs: the example board is found beside them.
# (The whole output is read: grep -q would end the pipe early, and pipefail would count the
# writer's broken pipe against the check.)
for p in "${programs[@]}"; do
  paths=$(strings -a "$bin/$p" |
    grep -e '/examples/boards' -e '\.cpp$' -e '^\./\(src\|apps\)/' -e '^/\(work\|tmp\|home\|root\)/' ||
    true)
  [[ -z $paths ]] || fail "$p holds the build's paths: $(head -3 <<<"$paths")"
done
# --from NAME that is no file here: the installed example board, said on standard error.
(cd "$scratch" && env -u TREVLO_ALLOW_HARDWARE "$bin/trevlo-board" new demo --from demo.toml \
  2>"$scratch/from.txt" >/dev/null) || fail "trevlo-board new --from demo.toml: $(cat "$scratch/from.txt")"
grep -q "using the installed example board $root/usr/share/trevlo/boards/demo.toml" \
  "$scratch/from.txt" || fail "--from demo.toml did not say which file: $(cat "$scratch/from.txt")"
"$bin/trevlo-board" info "$scratch/board" | grep -x 'version: L2.00' >/dev/null || fail "version after"

# Every page renders without warnings and holds the written sections.
for p in "${programs[@]}"; do
  page=$root/usr/share/man/man1/$p.1.gz
  [[ -f $page ]] || fail "no man page for $p"
  text=$(MANWIDTH=80 man --warnings -l "$page" 2>"$scratch/man-warnings") || fail "man -l $p"
  [[ ! -s $scratch/man-warnings ]] || fail "man -l $p: $(cat "$scratch/man-warnings")"
  for section in COMMANDS 'EXIT STATUS' ENVIRONMENT EXAMPLES; do
    grep -q "^$section" <<<"$text" || fail "$p's page has no $section"
  done
  for status in 0 1 2; do
    grep -qE "^ +$status( |\$)" <<<"$text" || fail "$p's page lacks exit status $status"
  done
  # Help text's own headings do not run into the page's sections.
  ! grep -qE 'Usage:|Positionals:' <<<"$text" || fail "$p's page holds raw help headings"
  grep -q 'TREVLO_BOARD_WAIT' <<<"$text" || fail "$p's page lacks TREVLO_BOARD_WAIT"
  grep -q -- '--help' <<<"$text" || fail "$p's page lacks its options"
done
MANWIDTH=80 man -l "$root/usr/share/man/man1/trevlo.1.gz" | grep '^RISKS' >/dev/null ||
  fail "trevlo's page has no RISKS"
trevlo_page=$(MANWIDTH=200 man -l "$root/usr/share/man/man1/trevlo.1.gz" | tr -s " ")
grep -q 'A dry run that would go ahead exits 0' <<<"$trevlo_page" ||
  fail "trevlo's EXIT STATUS does not say how a dry run ends"
grep -q 'a second ":" follows' <<<"$trevlo_page" ||
  fail "trevlo's FILES do not name every case of the copy"
MANWIDTH=200 man -l "$root/usr/share/man/man1/varnholt.1.gz" | tr -s " " |
  grep "root of the board's drive C" >/dev/null ||
  fail "varnholt's FILES do not say where the report goes with --board"

# Every EXAMPLES line of every page runs, in the order the pages chain (trevlo-pack builds
# the package of the board trevlo-board makes; trevlo-kit and varnholt work on that board),
# from one folder, as written, and does what it says: status 0, or the status its "# status
# N" note gives. The same lines run again in a second folder with --json, each program's
# one object checked against its installed schema.
checker=$(dirname "$0")/../support/json_schema_check.py
schemas=$root/usr/share/trevlo/schema
[[ -f $schemas/error.schema.json ]] || fail "no JSON Schemas installed"
examples() { # PAGE: its EXAMPLES lines, one command each (continued lines joined)
  MANWIDTH=200 man -l "$root/usr/share/man/man1/$1.1.gz" 2>/dev/null |
    awk '/^EXAMPLES/{on=1; next} on && /^[A-Z]/{on=0} on && NF' |
    sed 's/^ *//' | sed -e ':a' -e '/\\$/N; s/\\\n *//; ta' |
    grep -E '^(sudo )?(trevlo|trevlo-board|trevlo-kit|trevlo-pack|varnholt|mkdir|cp) '
}
with_json() { # LINE: the line with --json where its program takes it
  local line=$1 program=${1%% *}
  case "$program" in
    trevlo) printf '%s\n' "${line/#trevlo /trevlo --json }" ;;
    trevlo-board | trevlo-kit | trevlo-pack | varnholt)
      if [[ $line == *" -- "* ]]; then printf '%s\n' "${line/ -- / --json -- }"
      else printf '%s --json\n' "${line%%  #*}"; fi ;;
    *) printf '%s\n' "$line" ;;
  esac
}
mkdir -p "$scratch/text" "$scratch/json"
ran=0
for page in trevlo-pack trevlo-board trevlo-kit varnholt trevlo; do
  while IFS= read -r line; do
    [[ -n $line ]] || continue
    want=0
    [[ $line =~ \#\ status\ ([0-9]+) ]] && want=${BASH_REMATCH[1]}
    command=${line%%  #*}
    command=${command#sudo }
    command=${command//\/usr\/bin\//$bin/}  # the programs of the scratch root
    for form in text json; do
      run=$command
      [[ $form == json ]] && run=$(with_json "$command")
      status=0
      (cd "$scratch/$form" && env -u TREVLO_ALLOW_HARDWARE PATH="$bin:$PATH" \
        bash -c "$run" >"$scratch/out" 2>"$scratch/err") || status=$?
      [[ $status == "$want" ]] ||
        fail "$page example '$run' exited $status, not $want: $(cat "$scratch/err")"
      program=${run%% *}
      if [[ $form == json && $run == *--json* ]]; then
        /usr/bin/python3 "$checker" "$schemas" "$program" --shell-words "${run#"$program"}" \
          <"$scratch/out" || fail "$page example '$run': its JSON does not hold to its schema"
      fi
    done
    ran=$((ran + 1))
  done < <(examples "$page")
done
((ran >= 15)) || fail "only $ran man page examples ran"
grep -q '"version":"L2.00"' < <(cd "$scratch/json" && "$bin/trevlo-board" info board --json) ||
  fail "the examples' flash did not happen"

# Completion, from the programs' own command definitions.
completions=$root/usr/share/bash-completion/completions
complete_words() { # PROGRAM WORDS... : what completes the last word
  local p=$1
  shift
  (cd "$scratch" && bash -c 'source "$1"; shift; fn=$(complete -p "$1" | sed "s/.*-F \([^ ]*\).*/\1/");
           COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); "$fn"; printf "%s\n" "${COMPREPLY[@]}"' \
    _ "$completions/$p" "$p" "$@")
}
for p in trevlo-board trevlo-kit trevlo-pack; do
  expected=$("$bin/$p" --help | awk '/^Subcommands:/{on=1; next} on && /^  [^ ]/{print $1}')
  [[ -n $expected ]] || fail "$p lists no subcommands"
  [[ $(complete_words "$p" "") == "$expected" ]] || fail "$p's completion of its subcommands"
done
mkdir -p "$scratch/aaa-plain"
complete_words trevlo-kit pci "" | grep -x read >/dev/null || fail "trevlo-kit pci <TAB>"
complete_words trevlo-board run --j | grep -x -- --json >/dev/null || fail "trevlo-board run --j<TAB>"
complete_words trevlo /A | grep -x /ALL >/dev/null || fail "trevlo /A<TAB>"
boards_first() { # PROGRAM WORDS...: the board folders come before the other folders
  local offered
  offered=$(complete_words "$@")
  grep -qx aaa-plain <<<"$offered" || return 1
  (($(grep -nx board <<<"$offered" | cut -d: -f1) < $(grep -nx aaa-plain <<<"$offered" | cut -d: -f1)))
}
boards_first trevlo-kit --board "" || fail "trevlo-kit --board <TAB>: board folders first"
boards_first trevlo-board info "" || fail "trevlo-board info <TAB>: board folders first"
[[ $(complete_words trevlo-kit pci read 00:00.0 0 --width "" | tr '\n' ' ') == "8 16 32 " ]] ||
  fail "trevlo-kit ... --width <TAB>"
complete_words trevlo-kit pci read --j | grep -x -- --json >/dev/null || fail "global options after the command"
complete_words trevlo-kit pci read --bo | grep -x -- --board >/dev/null || fail "--board after the command"
complete_words varnholt --board board En | grep -x Enter >/dev/null || fail "varnholt's actions"
complete_words varnholt Enter Pa | grep -x Passing >/dev/null || fail "varnholt's targets"

# lintian, pedantic and with the informational tags: nothing beyond the overrides the package
# carries (packaging/lintian/trevlo, each with its reason).
lintian -I --pedantic --tag-display-limit 0 "$deb" >"$scratch/lintian.txt" 2>&1 || true
cat "$scratch/lintian.txt"
if grep -qE '^[EWIPX]: ' "$scratch/lintian.txt"; then fail "lintian reports tags"; fi
echo "package checks passed: $(basename "$deb")"
