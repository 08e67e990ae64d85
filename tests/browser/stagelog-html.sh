#!/usr/bin/env bash
# Runs staged tests with varnholt on virtual boards (each board's clock moved on between the
# steps), writes their report pages, and has headless Chromium render them:
#  - a short log: the picture must not be blank, and the rendered DOM must hold one bar per
#    stage the log holds and a mark for each event;
#  - a dense log (five passings of eight stages, three patches of four events each, most of
#    them within a second or two): drawn with every label legible;
#  - on both pages no label lies over another label or over a bar, by the boxes the browser
#    laid them out in (label_check.js, run in a copy of the page), and the page names the
#    board the log came from as the stage check's console header does.
# The pictures are kept as OUT_DIR/page.png and OUT_DIR/dense-page.png (the build tree's),
# each replaced whole.
#
#   stagelog-html.sh TREVLO_BOARD VARNHOLT OUT_DIR
set -euo pipefail
board_bin=$1
varnholt=$2
out_dir=$3
here=$(cd "$(dirname "$0")" && pwd)
browser=$(command -v chromium || command -v chromium-browser || true)
if [[ -z $browser ]]; then
  if [[ ${TREVLO_REQUIRE_BROWSER:-0} == 1 ]]; then
    echo "chromium is missing (scripts/install-deps.sh installs it with TREVLO_WITH_BROWSER=1)"
    exit 1
  fi
  echo "chromium is missing: skipped"
  exit 77
fi
pictures=(page.png dense-page.png)
for p in "${pictures[@]}"; do rm -f "$out_dir/$p"; done
work=$(mktemp -d)
keep_pictures() {
  local kept p
  for p in "${pictures[@]}"; do
    [[ -f $work/$p ]] && kept=$(mktemp "$out_dir/.$p.XXXXXX") &&
      cp "$work/$p" "$kept" && chmod 644 "$kept" && mv -f "$kept" "$out_dir/$p"
  done
  rm -rf "$work"
}
trap keep_pictures EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

board=
clock=1798000000
new_board() { # a new board in $work/$1, its clock at the start
  board=$work/$1
  env -u TREVLO_ALLOW_HARDWARE "$board_bin" new "$board" >/dev/null
  clock=1798000000
}
step() { # one varnholt step on the current board, its clock $1 seconds on
  clock=$((clock + $1))
  shift
  sed -i '/^\[clock\]/,$d' "$board/board.toml"
  printf '\n[clock]\ntime = %d\n' "$clock" >>"$board/board.toml"
  env -u TREVLO_ALLOW_HARDWARE "$varnholt" --board "$board" "$@" >>"$board.steps" ||
    [[ $? == 2 ]] || fail "varnholt $* failed: $(tail -3 "$board.steps")" # 2: a FAIL verdict
}
flags=(--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
  --disable-component-update --disable-sync --user-data-dir="$work/profile")
((EUID == 0)) && flags+=(--no-sandbox) # Chromium does not start as root without it
# Renders the current board's report page NAME: its DOM into $work/NAME.dom.html, its picture
# into $work/PICTURE; checks the labels' boxes and the board's name on the page.
render() {
  local name=$1 picture=$2 page checked=$work/$1.checked.html
  page=$(find "$board/C" -maxdepth 1 -iname "$name.html")
  [[ -n $page ]] || fail "no page written: $(tail -3 "$board.steps")"
  { sed 's|</body>||; s|</html>||' "$page"; printf '<script>\n'; cat "$here/label_check.js"
    printf '</script>\n</body>\n</html>\n'; } >"$checked"
  timeout 60 "$browser" "${flags[@]}" --dump-dom "file://$page" >"$work/$name.dom.html" 2>/dev/null
  timeout 60 "$browser" "${flags[@]}" --dump-dom "file://$checked" >"$work/$name.check.html" \
    2>/dev/null
  timeout 60 "$browser" "${flags[@]}" --window-size=1100,900 --screenshot="$work/$picture" \
    "file://$page" >/dev/null 2>&1
  python3 - "$work/$name.check.html" <<'PY' || fail "$name: labels do not stay legible"
import html, json, re, sys
found = re.search(r'<pre id="label-check">(.*?)</pre>', open(sys.argv[1]).read(), re.S)
if not found:
    sys.exit("the label check did not run")
result = json.loads(html.unescape(found.group(1)))
for fault in result["faults"][:20]:
    print(fault, file=sys.stderr)
if result["faults"]:
    sys.exit(f'{len(result["faults"])} overlaps among {result["labels"]} labels and {result["bars"]} bars')
if result["labels"] == 0 or result["bars"] == 0:
    sys.exit("no labels or no bars measured")
print(f'{result["labels"]} labels and {result["bars"]} bars, none over another')
PY
  # The board as the console header named it.
  local key value
  for key in "Model" "BIOS Version" "BIOS Date"; do
    value=$(sed -n "s/\r\$//; /^$key *: /{s/^$key *: //;p;q}" "$board.steps")
    [[ -n $value ]] || fail "no '$key' line in the console header"
    grep -q "<dt>$key</dt><dd>$value</dd>" "$work/$name.dom.html" ||
      fail "$name: the page does not name the board's $key '$value'"
  done
}

# The short log.
new_board board
step 60 Enter Passing Code=3
step 60 Enter Stage
step 60 Add Event Code=0x10
step 60 Enter Patch
step 60 Add Event Code=-5
step 60 Exit Stage
step 60 Enter Stage
step 60 Exit Stage
step 60 Enter Stage
step 60 Add Event Code=7
step 60 Exit Stage Code=4
step 60 Report --html report.html
render report page.png
bars=$(grep -o 'class="stage-bar' "$work/report.dom.html" | wc -l)
[[ $bars == 3 ]] || fail "the rendered page holds $bars stage bars, the log 3 stages"
grep -q 'Event#16' "$work/report.dom.html" || fail "no mark for event 16"
python3 "$here/png_colours.py" "$work/page.png" || fail "the rendered picture is blank"

# The dense log: events of a patch within a few seconds of each other, codes of four and five
# characters.
new_board dense
for passing in 1 2 3 4 5; do
  step 60 Enter Passing Code=8
  for stage in 1 2 3 4 5 6 7 8; do
    step 30 Enter Stage
    for patch in 1 2 3; do
      ((patch == 1)) || step 5 Enter Patch
      for event in 1 2 3 4; do
        # the fourth event of a patch further on, the more the later its stage
        step $((event == 4 ? stage * 45 : event % 2)) \
          Add Event Code=$(((event % 2 ? 1 : -1) * (stage * 1000 + patch * 10 + event)))
      done
    done
    step 20 Exit Stage Code=$((passing == 2 && stage == 8))
  done
  step 10 Exit Passing
done
step 10 Report --html dense.html
render dense dense-page.png
stages=$(grep -o 'class="stage-bar' "$work/dense.dom.html" | wc -l)
[[ $stages == 32 ]] || fail "the dense page holds $stages stage bars, its log 4 passings of 8"
echo "pages rendered: $bars and $stages stage bars, every label legible"
