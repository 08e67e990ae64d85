#!/usr/bin/env bash
# Builds the package twice from one commit, in two folders of different names, and checks
# that the two .deb files are the same byte for byte (as Debian's reproducible builds ask).
#
#   tests/package/test-reproducible.sh [COMMIT]     (default: HEAD)
set -euo pipefail
cd "$(dirname "$0")/../.."
commit=$(git rev-parse "${1:-HEAD}")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for n in one second-build; do
  git clone -q --no-hardlinks . "$scratch/$n"
  git -C "$scratch/$n" checkout -q "$commit"
  (cd "$scratch/$n" && scripts/package.sh "$scratch/$n/out" >"$scratch/$n.log" 2>&1) ||
    { tail -20 "$scratch/$n.log" >&2; echo "FAIL: the $n build failed" >&2; exit 1; }
done
a=$(ls "$scratch"/one/out/*.deb)
b=$(ls "$scratch"/second-build/out/*.deb)
if ! cmp -s "$a" "$b"; then
  echo "FAIL: two builds of $commit differ:" >&2
  diff <(dpkg-deb -c "$a") <(dpkg-deb -c "$b") >&2 || true
  for f in $(cd "$scratch" && dpkg-deb -x "$a" x1 && dpkg-deb -x "$b" x2 && diff -rq x1 x2 | awk '{print $2}'); do
    echo "differs: ${f#"$scratch"/x1/}" >&2
  done
  exit 1
fi
echo "reproducible: two builds of $commit give the same $(basename "$a")"
