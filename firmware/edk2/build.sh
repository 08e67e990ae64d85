#!/usr/bin/env bash
# Builds the reference firmware: OVMF X64 for Q35 with SMM, from Debian 12's edk2 source
# package, with the TrevloPkg modules, once for each identity the system tests flash.
#
#   build.sh OUT_DIR
#
# The source package is fetched with apt-get source through a deb-src entry made from the
# machine's own apt sources (whatever bookworm serves; no archive address is written here)
# and kept in ${TREVLO_CACHE:-<project>/build/cache}/edk2. The edk2 tree is built in
# OUT_DIR/tree-<version> (reused, so that a change to one module rebuilds only it); the
# images land in OUT_DIR/<version>-<hash of the modules and this script>/, and a run that
# finds them there does nothing. That folder holds
#
#   <variant>.fd   the code flash image of each variant below
#   VARS.fd        the empty variable store the images start with
#   test-key.pem, test-cert.pem, test-cert.der   the test signing key the CERT-* variants trust
#                  (a CA certificate: it also issues signers' certificates)
#   identity.txt   each variant's identity record
#
# and OUT_DIR/current names it. Build logs stay in OUT_DIR/logs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
project=$(cd "$here/../.." && pwd)
out=$(mkdir -p "$1" && cd "$1" && pwd)
cache=${TREVLO_CACHE:-$project/build/cache}/edk2
jobs=${TREVLO_FIRMWARE_JOBS:-8}
python=/usr/bin/python3  # Debian's, whatever python3 comes first in PATH
mkdir -p "$cache" "$out/logs"

# The variants: name, model, version (phase, major, minor), date, minimum, trusts the test
# certificate.
variants=(
  "L1.00|TREVLO DEMO BOARD|L|1|0|2026/11/02|1.00|no"
  "L2.00|TREVLO DEMO BOARD|L|2|0|2026/12/14|1.00|no"
  "OTHER-L2.00|EXAMPLE AM3 BOARD|L|2|0|2026/12/14|1.00|no"
  "CERT-L1.00|TREVLO DEMO BOARD|L|1|0|2026/11/02|1.00|yes"
  "CERT-L2.00|TREVLO DEMO BOARD|L|2|0|2026/12/14|1.00|yes"
)

# 1. The source package, through apt with a sources list of its own.
apt_dir=$cache/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/parts"
system_sources=/etc/apt/sources.list.d/debian.sources
uri=$(awk '/^URIs:/ { print $2; exit }' "$system_sources")
key=$(awk '/^Signed-By:/ { print $2; exit }' "$system_sources")
if [[ -z $uri || -z $key ]]; then
  echo "no URIs/Signed-By in $system_sources to fetch the edk2 source with" >&2
  exit 1
fi
printf 'Types: deb-src\nURIs: %s\nSuites: bookworm\nComponents: main\nSigned-By: %s\n' \
  "$uri" "$key" >"$apt_dir/parts/bookworm-src.sources"
apt_opts=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$apt_dir/parts"
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o "Debug::NoLocking=1")
version=$(apt-cache "${apt_opts[@]}" showsrc edk2 2>/dev/null | awk '/^Version:/ { print $2 }' |
  sort -V | tail -1 || true)
if [[ -z $version ]]; then
  apt-get "${apt_opts[@]}" -qq update >"$out/logs/apt-update.log" 2>&1 ||
    { cat "$out/logs/apt-update.log" >&2; exit 1; }
  version=$(apt-cache "${apt_opts[@]}" showsrc edk2 | awk '/^Version:/ { print $2 }' | sort -V | tail -1)
fi
[[ -n $version ]] || { echo "apt knows no edk2 source package for bookworm" >&2; exit 1; }

hash=$(cd "$here" && find . -type f ! -name '*.swp' -print0 | sort -z | xargs -0 sha256sum |
  sha256sum | cut -c1-12)
result=$out/$version-$hash
if [[ -f $result/done ]]; then
  echo "reference firmware: edk2 $version, modules $hash (cached in $result)"
  ln -sfn "$(basename "$result")" "$out/current"
  exit 0
fi

source_dir=$cache/$version
if [[ ! -d $source_dir/source ]]; then
  echo "fetching edk2 $version (source)"
  rm -rf "$source_dir.part"
  mkdir -p "$source_dir.part"
  (cd "$source_dir.part" && apt-get "${apt_opts[@]}" -qq source --download-only "edk2=$version" \
    >"$out/logs/apt-source.log" 2>&1) || { cat "$out/logs/apt-source.log" >&2; exit 1; }
  (cd "$source_dir.part" && dpkg-source --no-check -x ./*.dsc source >"$out/logs/extract.log" 2>&1) ||
    { tail -5 "$out/logs/extract.log" >&2; exit 1; }
  mv "$source_dir.part" "$source_dir"
fi

# 2. The build tree: the source once, with TrevloPkg synced in and the platform files
#    told about it.
tree=$out/tree-$version
if [[ ! -f $tree/.prepared ]]; then
  rm -rf "$tree"
  cp -a "$source_dir/source" "$tree"
  dsc=$tree/OvmfPkg/OvmfPkgX64.dsc fdf=$tree/OvmfPkg/OvmfPkgX64.fdf
  printf '\n!include TrevloPkg/TrevloPkg.dsc.inc\n' >>"$dsc"
  # (The platform files have CRLF line ends.)
  secmain='^INF  OvmfPkg/Sec/SecMain.inf'
  variable='^INF  MdeModulePkg/Universal/Variable/RuntimeDxe/VariableSmm.inf'
  grep -q "$secmain" "$fdf" && grep -q "$variable" "$fdf" ||
    { echo "$fdf lacks the lines the Trevlo modules are placed behind" >&2; exit 1; }
  sed -i -e "\|$secmain|a !include TrevloPkg/TrevloPkg.secfv.fdf.inc" \
    -e "\|$variable|a !include TrevloPkg/TrevloPkg.dxefv.fdf.inc" "$fdf"
  echo "building BaseTools"
  (cd "$tree" && make -C BaseTools -j"$jobs" >"$out/logs/basetools.log" 2>&1) ||
    { tail -20 "$out/logs/basetools.log" >&2; exit 1; }
  touch "$tree/.prepared"
fi
# Copied with fresh file times: the build goes by times, and objects an earlier build left in
# the tree (of other module contents, and maybe newer than these files' own times) must not
# pass for this build's.
rm -rf "$tree/TrevloPkg"
cp -R "$here/TrevloPkg" "$tree/TrevloPkg"
mkdir -p "$tree/TrevloPkg/Identity"

# 3. The test signing key and the identity files.
mkdir -p "$result.part"
# It signs packages itself and issues the signers of the interop rows
# (tests/system/reference-startup.sh).
openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 7300 \
  -subj "/O=Trevlo reference firmware/CN=Test signing key" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=digitalSignature,keyCertSign \
  -keyout "$result.part/test-key.pem" -out "$result.part/test-cert.pem" 2>"$out/logs/openssl.log"
openssl x509 -in "$result.part/test-cert.pem" -outform DER -out "$result.part/test-cert.der"
: >"$result.part/identity.txt"
for variant in "${variants[@]}"; do
  IFS='|' read -r name model phase major minor date minimum cert <<<"$variant"
  "$python" - "$tree/TrevloPkg/Identity/$name.bin" "$model" "$phase" "$major" "$minor" "$date" \
    "$minimum" "$([[ $cert == yes ]] && echo "$result.part/test-cert.der")" <<'EOF'
import struct, sys
path, model, phase, major, minor, date, minimum, cert = sys.argv[1:9]
year, month, day = (int(x) for x in date.split('/'))
min_major, min_minor = (int(x) for x in minimum.split('.'))
record = bytearray(b'$CN1368$' + bytes([1, 64]) + model.encode().ljust(32, b'\0') +
                   phase.encode() + bytes([int(major), int(minor)]) + b'0' +
                   struct.pack('<HBB', year, month, day) + b'Q35RF' +
                   bytes([min_major, min_minor]) + bytes(6) + b'\0')
record[63] = (256 - sum(record) % 256) % 256
assert len(record) == 64 and sum(record) % 256 == 0
data = bytes(record)
if cert:
    der = open(cert, 'rb').read()
    data += b'TRVLCERT' + struct.pack('<I', len(der)) + der
open(path, 'wb').write(data)
EOF
  printf '%s %s %s%s.%02d %s min %s%s\n' "$name" "\"$model\"" "$phase" "$major" "$minor" "$date" \
    "$minimum" "$([[ $cert == yes ]] && echo ', trusts test-cert')" >>"$result.part/identity.txt"
done

# 4. The modules and the firmware volumes, then the volumes again for each identity.
set +u
# shellcheck disable=SC1091
(cd "$tree" && export PYTHON_COMMAND=$python && set -- && . ./edksetup.sh >/dev/null &&
  build_args=(-a X64 -t GCC5 -b DEBUG -n "$jobs" -p OvmfPkg/OvmfPkgX64.dsc
    -D SMM_REQUIRE=TRUE -D SECURE_BOOT_ENABLE=TRUE -D FD_SIZE_4MB
    --pcd gUefiCpuPkgTokenSpaceGuid.PcdCpuSmmRestrictedMemoryAccess=FALSE
    -D TREVLO_IDENTITY_FILE="$tree/TrevloPkg/Identity/current.bin") &&
  fv=$tree/Build/OvmfX64/DEBUG_GCC5/FV &&
  for variant in "${variants[@]}"; do
    name=${variant%%|*}
    cp "TrevloPkg/Identity/$name.bin" TrevloPkg/Identity/current.bin
    rm -rf "$fv"/Ffs/1D6A8F30-7E42-4C9B-A513-6F0C2B98D471*
    if [[ $name == "${variants[0]%%|*}" ]]; then
      echo "building OVMF with the Trevlo modules"
      build "${build_args[@]}" >"$out/logs/build.log" 2>&1 ||
        { grep -E ': error|error [0-9A-F]+:' "$out/logs/build.log" | head -20 >&2 || true; exit 1; }
      cp "$fv/OVMF_VARS.fd" "$result.part/VARS.fd"
    else
      build "${build_args[@]}" fds >"$out/logs/fds-$name.log" 2>&1 ||
        { grep -E ': error|error [0-9A-F]+:' "$out/logs/fds-$name.log" | head -20 >&2 || true; exit 1; }
    fi
    cp "$fv/OVMF_CODE.fd" "$result.part/$name.fd"
  done)
set -u

# 5. Each image carries its own record where the package rules find it: the first one with
#    a valid checksum in its last 128 KiB.
for variant in "${variants[@]}"; do
  name=${variant%%|*}
  "$python" - "$result.part/$name.fd" "$tree/TrevloPkg/Identity/$name.bin" <<'EOF' ||
import sys
image, record = open(sys.argv[1], 'rb').read(), open(sys.argv[2], 'rb').read()[:64]
tail = image[-128 * 1024:]
at = 0
while True:
    at = tail.find(b'$CN1368$', at)
    if at < 0 or at + 64 > len(tail):
        sys.exit(f'{sys.argv[1]}: no identity record in the last 128 KiB')
    if sum(tail[at:at + 64]) % 256 == 0:
        break
    at += 1
if tail[at:at + 64] != record:
    sys.exit(f'{sys.argv[1]}: the first record in the last 128 KiB is not its own')
print(f'{sys.argv[1]}: record at image offset 0x{len(image) - len(tail) + at:x}')
EOF
    exit 1
done >"$out/logs/records.log"
touch "$result.part/done"
rm -rf "$result"
mv "$result.part" "$result"
# Older builds of this source version go: only the current one is kept.
for old in "$out/$version"-*; do
  [[ $old == "$result" ]] || rm -rf "$old"
done
ln -sfn "$(basename "$result")" "$out/current"
echo "reference firmware: edk2 $version, modules $hash, built into $result"
