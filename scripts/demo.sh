#!/usr/bin/env bash
# Builds the project and runs the main job on the bundled example board.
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
