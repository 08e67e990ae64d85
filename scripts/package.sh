#!/usr/bin/env bash
# Makes the Debian package trevlo_<version>_<arch>.deb from the release build: the five
# programs, their man pages and bash completions (made from the programs' own --help), the
# example boards under /usr/share/trevlo/boards, the README, the copyright and a changelog.
#
#   scripts/package.sh [OUT_DIR]        (default: build/package)
set -euo pipefail
cd "$(dirname "$0")/.."
TREVLO_WITH_PACKAGE=1 scripts/install-deps.sh
# Reproducible, as Debian's builds are: every time in the package (file times, the man
# pages' dates, the changelog) is the last commit's, and the build's paths are mapped out
# of the programs (the package preset's TREVLO_REPRODUCIBLE), so two builds of one commit
# give the same .deb (tests/package/test-reproducible.sh).
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || echo 0)}
export SOURCE_DATE_EPOCH
export LC_ALL=C.UTF-8 TZ=UTC
cmake --preset package >/dev/null
cmake --build --preset package -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

out=$(realpath -m "${1:-build/package}")
version=$(sed -n 's/^project(trevlo VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
arch=$(dpkg --print-architecture)
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
root=$stage/root

DESTDIR=$root cmake --install build/package --strip >/dev/null
# The compiler's version notes are no part of a program.
for f in "$root"/usr/bin/*; do objcopy --remove-section=.comment "$f"; done
doc=$root/usr/share/doc/trevlo
install -m 0644 packaging/copyright "$doc/copyright"
# A native package's changelog, in Debian's format.
{
  printf 'trevlo (%s) unstable; urgency=medium\n\n' "$version"
  printf '  * Release %s.\n\n' "$version"
  printf ' -- Trevlo developers <developers@trevlo.example>  %s\n' \
    "$(date -R -u -d "@$SOURCE_DATE_EPOCH")"
} | gzip -n -9 >"$doc/changelog.gz"
chmod 0644 "$doc/changelog.gz"

# The shared libraries the programs need, as package dependencies.
mkdir -p "$stage/debian"
printf 'Source: trevlo\n\nPackage: trevlo\nArchitecture: any\n' >"$stage/debian/control"
executables=()
for f in "$root"/usr/bin/*; do executables+=("-e$f"); done
depends=$(cd "$stage" && dpkg-shlibdeps -O "${executables[@]}" | sed -n 's/^shlibs:Depends=//p')

mkdir -p "$root/DEBIAN"
size=$(du -sk --exclude=DEBIAN "$root" | cut -f1)
sed -e "s/@VERSION@/$version/" -e "s/@ARCH@/$arch/" -e "s/@SIZE@/$size/" \
  -e "s/@DEPENDS@/$depends/" packaging/control.in >"$root/DEBIAN/control"
(cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
find "$root" -type d -exec chmod 0755 {} +
# File times no later than the commit (dpkg-deb takes SOURCE_DATE_EPOCH for the rest).
find "$root" -newermt "@$SOURCE_DATE_EPOCH" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

mkdir -p "$out"
deb=$out/trevlo_${version}_${arch}.deb
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "$deb"
