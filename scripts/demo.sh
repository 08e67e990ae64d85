#!/usr/bin/env bash
# The main job on a virtual board: builds the project, packs a firmware image newer than the
# board's behind the trevlo program, puts the package in a subdirectory of the board's drive
# C, runs it there with /C (so it copies itself to the drive's root first), and shows the
# firmware's flash at the warm restart and the board's new version.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target trevlo trevlo-board trevlo-pack trevlo-kit
bin=build/release/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Each step is shown before its output.
step() {
  echo
  echo "\$ $(printf '%q ' "$@")"
  "$@"
}
firmware() {
  "$bin/trevlo-board" info "$work/board" | grep -E '^(model|version|date): '
}

step "$bin/trevlo-board" new "$work/board" --from examples/boards/demo.toml
echo
echo "The board's running firmware:"
firmware
model=$("$bin/trevlo-board" info "$work/board" | sed -n 's/^model: //p')

step "$bin/trevlo-pack" image --model "$model" --version L2.00 --date 2026/12/01 --min 1.00 \
  -o "$work/image.bin"
step "$bin/trevlo-pack" build --tool "$bin/trevlo" --image "$work/image.bin" --base-name TREVLO \
  -o "$work/TREVLO.EXE"
mkdir -p "$work/board/C/UTIL"
cp "$work/TREVLO.EXE" "$work/board/C/UTIL/TREVLO.EXE"

step "$bin/trevlo-board" run "$work/board" --json -- 'C:\UTIL\TREVLO.EXE' /C
echo
echo "Drive C's root after the run:"
ls "$work/board/C"
echo
echo "The board's running firmware after the restart:"
firmware
