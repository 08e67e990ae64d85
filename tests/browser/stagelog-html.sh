#!/usr/bin/env bash
# Runs a staged test with varnholt on a virtual board (the board's clock moved on between the
# steps), writes the report page, and has headless Chromium render it: the picture must not
# be blank, and the rendered DOM must hold one bar per stage the log holds. The picture is
# kept as OUT_DIR/page.png (the build tree's), replaced whole.
#
#   stagelog-html.sh TREVLO_BOARD VARNHOLT OUT_DIR
set -euo pipefail
board_bin=$1
varnholt=$2
out_dir=$3
browser=$(command -v chromium || command -v chromium-browser || true)
if [[ -z $browser ]]; then
  if [[ ${TREVLO_REQUIRE_BROWSER:-0} == 1 ]]; then
    echo "chromium is missing (scripts/install-deps.sh installs it with TREVLO_WITH_BROWSER=1)"
    exit 1
  fi
  echo "chromium is missing: skipped"
  exit 77
fi
rm -f "$out_dir/page.png"
work=$(mktemp -d)
keep_picture() {
  local kept
  [[ -f $work/page.png ]] && kept=$(mktemp "$out_dir/.page.png.XXXXXX") &&
    cp "$work/page.png" "$kept" && chmod 644 "$kept" && mv -f "$kept" "$out_dir/page.png"
  rm -rf "$work"
}
trap keep_picture EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

env -u TREVLO_ALLOW_HARDWARE "$board_bin" new "$work/board" >/dev/null
clock=1798000000
step() { # one varnholt step, the board's clock a minute on
  clock=$((clock + 60))
  sed -i '/^\[clock\]/,$d' "$work/board/board.toml"
  printf '\n[clock]\ntime = %d\n' "$clock" >>"$work/board/board.toml"
  env -u TREVLO_ALLOW_HARDWARE "$varnholt" --board "$work/board" "$@" >>"$work/steps.txt" ||
    [[ $? == 2 ]] # Exit Passing's FAIL verdict
}
step Enter Passing Code=3
step Enter Stage
step Add Event Code=0x10
step Enter Patch
step Add Event Code=-5
step Exit Stage
step Enter Stage
step Exit Stage
step Enter Stage
step Add Event Code=7
step Exit Stage Code=4
step Report --html report.html
page=$(find "$work/board/C" -maxdepth 1 -iname report.html)
[[ -n $page ]] || fail "no page written: $(cat "$work/steps.txt")"

flags=(--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
  --disable-component-update --disable-sync --user-data-dir="$work/profile")
((EUID == 0)) && flags+=(--no-sandbox) # Chromium does not start as root without it
timeout 60 "$browser" "${flags[@]}" --dump-dom "file://$page" >"$work/dom.html" 2>/dev/null
timeout 60 "$browser" "${flags[@]}" --window-size=1100,900 --screenshot="$work/page.png" \
  "file://$page" >/dev/null 2>&1
bars=$(grep -o 'class="stage-bar' "$work/dom.html" | wc -l)
[[ $bars == 3 ]] || fail "the rendered page holds $bars stage bars, the log 3 stages"
grep -q 'Event#16' "$work/dom.html" || fail "no mark for event 16"
python3 "$(dirname "$0")/png_colours.py" "$work/page.png" ||
  fail "the rendered picture is blank"
echo "page rendered: $bars stage bars"
