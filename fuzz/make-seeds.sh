#!/usr/bin/env bash
# Regenerates the seed corpora in fuzz/corpus/ with the project's own code (the seed maker
# fuzz/seeds/make_seeds.cpp, built in the fuzz build) and checks the packages with
# trevlo-pack inspect, as a maker would. Run it after a change to a record layout, the example
# board or a target's input format, and commit the result.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
build="${TREVLO_FUZZ_BUILD_DIR:-$root/build/fuzz}"

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTREVLO_FUZZ=ON -DTREVLO_SANITIZE=ON -DTREVLO_TESTS=OFF -DTREVLO_BENCH=OFF >/dev/null
cmake --build "$build" --target trevlo-fuzz-seeds trevlo-pack

fresh="$(mktemp -d)"
trap 'rm -rf "$fresh"' EXIT
TMPDIR="$fresh" "$build/fuzz/trevlo-fuzz-seeds" "$fresh/corpus" examples/boards

for package in mz-package elf-package; do
  "$build/bin/trevlo-pack" inspect "$fresh/corpus/fuzz_package/$package" >/dev/null
done

rm -rf fuzz/corpus
mv "$fresh/corpus" fuzz/corpus
echo "seeds:"
for dir in fuzz/corpus/*/; do
  printf '  %-24s %3d file(s), %6d bytes\n' "$(basename "$dir")" "$(find "$dir" -type f | wc -l)" \
    "$(cat "$dir"/* | wc -c)"
done
