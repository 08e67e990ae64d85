#!/usr/bin/env bash
# Builds the project and runs every test (the README's test command).
set -euo pipefail
cd "$(dirname "$0")/.."
TREVLO_WITH_QEMU=${TREVLO_WITH_QEMU:-1} TREVLO_WITH_BROWSER=${TREVLO_WITH_BROWSER:-1} \
  scripts/install-deps.sh
cmake --preset dev
cmake --build --preset dev -j "$(nproc)"
ctest --preset dev
