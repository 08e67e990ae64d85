#!/usr/bin/env bash
# Builds the project, makes a board from the bundled example and probes its hardware.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
bin=build/release/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$bin/trevlo-board" new "$work/board" --from examples/boards/example.toml
"$bin/trevlo-board" info "$work/board"

# A short probe of the board's hardware, each command shown before its answer.
kit() {
  echo "\$ trevlo-kit $*"
  "$bin/trevlo-kit" --board "$work/board" "$@"
}
kit pci window
kit pci find --id 0x12001022
kit pci read 00:00.0 0x2C
kit pci read 00:18.3 0x1FC
kit cmos bank
kit cmos read 0x2E
kit mem search 0xE0000000 0x100 --hex "22 10 00 96"
