#!/usr/bin/env bash
# Prepares the reference firmware's machine (reference-q35.sh): builds the firmware
# (firmware/edk2/build.sh, cached by the edk2 source version and the modules' hash) and
# makes the FAT disk with the flash packages the flows use, under UTIL:
#
#   UTIL\TREVLO.EXE           L2.00
#   UTIL\OTHER\TREVLO.EXE     another model's L2.00
#   UTIL\TAMPERED\TREVLO.EXE  L2.00 with one byte of its image changed after packaging
#   UTIL\UNSIGNED\TREVLO.EXE  L2.00 of the images that trust the test certificate, unsigned
#   UTIL\SIGNED5\TREVLO.EXE   the same, signed with the test key, monotonic count 5
#   UTIL\SIGNED3\TREVLO.EXE   the same, count 3
#
#   reference-prepare.sh SOURCE_DIR WORK_DIR TREVLO_PACK TOOL
set -euo pipefail
src=$1 work=$2 pack=$3 tool=$4
dir=$work/reference
mkdir -p "$dir"
rm -f "$dir/skipped"

missing=()
for command in nasm iasl gcc make dpkg-source openssl mkfs.vfat mcopy /usr/bin/python3; do
  command -v "$command" >/dev/null || missing+=("$command")
done
[[ -f /usr/include/uuid/uuid.h ]] || missing+=(uuid-dev)
if ((${#missing[@]})); then
  if [[ -n "${CI:-}" ]]; then
    echo "reference firmware: ${missing[*]} missing under CI" >&2
    exit 1
  fi
  echo "reference machine skipped: ${missing[*]} missing (TREVLO_WITH_QEMU=1 scripts/install-deps.sh)" |
    tee "$dir/skipped"
  exit 0
fi

firmware_out=${TREVLO_CACHE:-$src/build/cache}/firmware
"$src/firmware/edk2/build.sh" "$firmware_out"
ln -sfn "$(readlink -f "$firmware_out/current")" "$dir/firmware"
fw=$dir/firmware

packages=$dir/packages
rm -rf "$packages"
mkdir -p "$packages"/{L2,OTHER,TAMPERED,UNSIGNED,SIGNED5,SIGNED3}
build() {  # OUT IMAGE [trevlo-pack build options...]
  local out=$1 image=$2
  shift 2
  "$pack" build --tool "$tool" --image "$fw/$image.fd" --base-name TREVLO -o "$out" "$@" >/dev/null
}
build "$packages/L2/TREVLO.EXE" L2.00
build "$packages/OTHER/TREVLO.EXE" OTHER-L2.00
build "$packages/UNSIGNED/TREVLO.EXE" CERT-L2.00
build "$packages/SIGNED5/TREVLO.EXE" CERT-L2.00 --sign "$fw/test-key.pem" \
  --cert "$fw/test-cert.pem" --monotonic-count 5
build "$packages/SIGNED3/TREVLO.EXE" CERT-L2.00 --sign "$fw/test-key.pem" \
  --cert "$fw/test-cert.pem" --monotonic-count 3
# The tampered package: one byte 1 MiB into the image changed, behind the trailer's back.
cp "$packages/L2/TREVLO.EXE" "$packages/TAMPERED/TREVLO.EXE"
offset=$("$pack" inspect "$packages/L2/TREVLO.EXE" |
  sed -n 's/^Place_Offset record:.*Offset \(0x[0-9A-Fa-f]*\),.*/\1/p')
at=$((offset + 28 + 0x100000))
byte=$(od -An -tu1 -j "$at" -N 1 "$packages/L2/TREVLO.EXE" | tr -d ' ')
printf "\\x$(printf %02x $((byte ^ 0x01)))" |
  dd of="$packages/TAMPERED/TREVLO.EXE" bs=1 seek="$at" conv=notrunc status=none

disk=$dir/disk.img
rm -f "$disk"
truncate -s 64M "$disk"
mkfs.vfat -n TREVLO "$disk" >/dev/null
export MTOOLS_SKIP_CHECK=1
mmd -i "$disk" ::UTIL
mcopy -i "$disk" "$packages/L2/TREVLO.EXE" ::UTIL/TREVLO.EXE
for name in OTHER TAMPERED UNSIGNED SIGNED5 SIGNED3; do
  mmd -i "$disk" "::UTIL/$name"
  mcopy -i "$disk" "$packages/$name/TREVLO.EXE" "::UTIL/$name/TREVLO.EXE"
done
echo "reference machine: firmware $(basename "$(readlink -f "$fw")"), disk with $(ls "$packages" | wc -l) packages"
