#!/usr/bin/env bash
# Builds the package twice from one commit, in two folders of different names and depths, at
# two times, under another umask and time zone, and checks that the two .deb files are the
# same byte for byte (as Debian's reproducible builds ask), and that no file in the package
# names either build's folder.
#
#   tests/package/test-reproducible.sh [COMMIT]     (default: HEAD)
#
# CMAKE_BUILD_PARALLEL_LEVEL, when set, is the number of jobs each build runs.
set -euo pipefail
cd "$(dirname "$0")/../.."
commit=$(git rev-parse "${1:-HEAD}")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
builds=(one deeper/second-build)
for n in "${builds[@]}"; do
  mkdir -p "$(dirname "$scratch/$n")"
  git clone -q --no-hardlinks . "$scratch/$n"
  git -C "$scratch/$n" checkout -q "$commit"
  if [[ $n == one ]]; then mask=0022 zone=UTC; else mask=0002 zone=Pacific/Kiritimati; fi
  (cd "$scratch/$n" && umask $mask && TZ=$zone scripts/package.sh "$scratch/$n/out" \
    >"$scratch/${n//\//-}.log" 2>&1) ||
    { tail -20 "$scratch/${n//\//-}.log" >&2; echo "FAIL: the $n build failed" >&2; exit 1; }
done
a=$(ls "$scratch/${builds[0]}"/out/*.deb)
b=$(ls "$scratch/${builds[1]}"/out/*.deb)
# No file of the package names the folder it was built in (strings of the programs, the man
# pages, the completions).
mkdir "$scratch/unpacked"
dpkg-deb -x "$a" "$scratch/unpacked"
for n in "${builds[@]}"; do
  if found=$(cd "$scratch/unpacked" && grep -rlaF "$scratch/$n" .); then
    echo "FAIL: these files name the build's folder $scratch/$n:" $found >&2
    exit 1
  fi
done
for f in "$scratch"/unpacked/usr/bin/*; do
  paths=$(strings -a "$f" | grep -E '^/(work|tmp|home|root|build)/|/src/.*\.(cpp|h)$' || true)
  if [[ -n $paths ]]; then
    echo "FAIL: $(basename "$f") holds a build machine's path: $(head -3 <<<"$paths")" >&2
    exit 1
  fi
done
if ! cmp -s "$a" "$b"; then
  echo "FAIL: two builds of $commit differ:" >&2
  diff <(dpkg-deb -c "$a") <(dpkg-deb -c "$b") >&2 || true
  for f in $(cd "$scratch" && dpkg-deb -x "$a" x1 && dpkg-deb -x "$b" x2 && diff -rq x1 x2 | awk '{print $2}'); do
    echo "differs: ${f#"$scratch"/x1/}" >&2
  done
  exit 1
fi
echo "reproducible: two builds of $commit give the same $(basename "$a")"
