#!/usr/bin/env bash
# Regenerates the seed corpora in fuzz/corpus/ with the project's own code (the seed maker
# fuzz/seeds/make_seeds.cpp, built in the fuzz build) and checks the packages with
# trevlo-pack inspect, as a maker would. Run it after a change to a record layout, the example
# board or a target's input format, and commit the result.
#
#   fuzz/make-seeds.sh --check   makes the seeds afresh and fails, naming the files, when the
#                                committed corpus differs from them (CI runs this)
set -euo pipefail
check=0
if [[ "${1:-}" == "--check" ]]; then
  check=1
fi
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
build="${TREVLO_FUZZ_BUILD_DIR:-$root/build/fuzz}"
TREVLO_WITH_FUZZ=1 scripts/install-deps.sh

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTREVLO_FUZZ=ON -DTREVLO_SANITIZE=ON -DTREVLO_TESTS=OFF -DTREVLO_BENCH=OFF >/dev/null
cmake --build "$build" --target trevlo-fuzz-seeds trevlo-pack

fresh="$(mktemp -d)"
trap 'rm -rf "$fresh"' EXIT
TMPDIR="$fresh" "$build/fuzz/trevlo-fuzz-seeds" "$fresh/corpus" examples/boards

for package in mz-package elf-package; do
  "$build/bin/trevlo-pack" inspect "$fresh/corpus/fuzz_package/$package" >/dev/null
done

if ((check)); then
  if ! diff -r fuzz/corpus "$fresh/corpus" >/dev/null; then
    echo "fuzz/make-seeds.sh --check: fuzz/corpus/ is not what the seed maker makes:" >&2
    diff -rq fuzz/corpus "$fresh/corpus" | sed "s|$fresh/corpus|(made)|" >&2 || true
    echo "run fuzz/make-seeds.sh and commit fuzz/corpus/" >&2
    exit 1
  fi
  echo "fuzz/corpus/ is what the seed maker makes"
  exit 0
fi

rm -rf fuzz/corpus
mv "$fresh/corpus" fuzz/corpus
echo "seeds:"
for dir in fuzz/corpus/*/; do
  printf '  %-24s %3d file(s), %6d bytes\n' "$(basename "$dir")" "$(find "$dir" -type f | wc -l)" \
    "$(cat "$dir"/* | wc -c)"
done
