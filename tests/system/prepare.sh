#!/usr/bin/env bash
# Prepares the QEMU system tests: Debian's kernel (fetched once into a cache and unpacked,
# never installed), the project's programs built statically, and an initramfs holding them
# with busybox, lspci and the kernel modules the guests load.
#
#   prepare.sh SOURCE_DIR WORK_DIR
#
# Reuses what is already there; the static build is incremental. Exits 0 without doing
# anything when QEMU and its firmware are not installed (the machine tests then skip),
# except under CI, where that is a failure.
set -euo pipefail
# Text is sorted, matched and compared byte by byte, whatever the caller's locale.
export LC_ALL=C
src=$(cd "$1" && pwd)
work=$(realpath -m -- "$2")  # absolute: some steps run in other folders
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"

if ! system_tools_present; then
  if [[ -n "${CI:-}" ]]; then
    echo "system tests: $(system_tools_missing) missing under CI" >&2
    exit 1
  fi
  echo "system tests skipped: $(system_tools_missing) missing (TREVLO_WITH_QEMU=1 scripts/install-deps.sh)"
  exit 0
fi
mkdir -p "$work"

# 1. The kernel: the package linux-image-amd64 depends on, unpacked into the cache.
cache=${TREVLO_CACHE:-$src/build/cache}/kernel
mkdir -p "$cache"
package=$(apt-cache depends linux-image-amd64 2>/dev/null |
  awk '/Depends: linux-image-[0-9]/ {print $2; exit}')
if [[ -z "$package" ]]; then
  apt-get update -qq
  package=$(apt-cache depends linux-image-amd64 | awk '/Depends: linux-image-[0-9]/ {print $2; exit}')
fi
if [[ -z "$package" ]]; then
  echo "no kernel package: apt knows no linux-image-amd64 to download" >&2
  exit 1
fi
release=${package#linux-image-}
tree=$cache/$release
# (A cache from before the reference machine lacks the virtio modules.)
if [[ ! -f "$tree/vmlinuz" || ! -f "$tree/lib/modules/$release/kernel/drivers/block/virtio_blk.ko" ]]; then
  echo "fetching $package"
  rm -rf "$tree" "$cache/download"
  mkdir -p "$cache/download" "$tree.part"
  (cd "$cache/download" && apt-get download -q "$package" 2> >(grep -v 'unsandboxed' >&2))
  # The package's own version (the metapackage moves to new ones), kept with the kernel.
  dpkg-deb -f "$cache"/download/*.deb Package Version >"$tree.part/package"
  modules="./lib/modules/$release/kernel"
  dpkg-deb --fsys-tarfile "$cache"/download/*.deb |
    tar -x -C "$tree.part" "./boot/vmlinuz-$release" \
      "$modules/arch/x86/kernel/msr.ko" "$modules/fs/efivarfs/efivarfs.ko" \
      "$modules/drivers/block/loop.ko" "$modules/fs/fat/fat.ko" "$modules/fs/fat/vfat.ko" \
      "$modules/fs/nls/nls_cp437.ko" "$modules/fs/nls/nls_ascii.ko" \
      "$modules/drivers/virtio/virtio.ko" "$modules/drivers/virtio/virtio_ring.ko" \
      "$modules/drivers/virtio/virtio_pci.ko" "$modules/drivers/virtio/virtio_pci_modern_dev.ko" \
      "$modules/drivers/virtio/virtio_pci_legacy_dev.ko" "$modules/drivers/block/virtio_blk.ko"
  mv "$tree.part/boot/vmlinuz-$release" "$tree.part/vmlinuz"
  mv "$tree.part" "$tree"
  rm -rf "$cache/download"
fi
# Which kernel the machines boot: the metapackage points at a new one now and then, so the
# version is told here and kept in the work folder (kernel.txt). The kernel's own version
# text lies in the image's set-up header (its offset at 0x20E, counted from 0x200).
version=$(sed -n "s/^Version: //p" "$tree/package" 2>/dev/null || true)
at=$(od -An -tu2 -j 526 -N 2 "$tree/vmlinuz" | tr -d ' ')
banner=$(dd if="$tree/vmlinuz" bs=1 skip=$((at + 512)) count=200 status=none | tr '\0' '\n' | head -1)
echo "kernel $release, package $package${version:+ $version}: $banner" |
  tee "$work/kernel.txt"

# 2. The programs, statically linked (with the test tree configured for the probe).
static=$work/static
if [[ ! -f "$static/build.ninja" ]]; then
  cmake --preset static -S "$src" -B "$static" -DTREVLO_TESTS=ON >"$work/static-configure.log"
fi
# How many compilers run at once, here and in the reference firmware's build: as many as
# CMAKE_BUILD_PARALLEL_LEVEL says where the caller sets it (a machine shared with other
# builds), else one a processor but no more than the memory available holds at about 1 GiB a
# compiler (the largest files take 0.5-0.7 GB); ninja's own default, two more than the
# processors, ran a shared machine out of memory.
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-}
if [[ ! $jobs =~ ^[1-9][0-9]*$ ]]; then
  [[ -n $jobs ]] && echo "CMAKE_BUILD_PARALLEL_LEVEL='$jobs' is no number of jobs: ignored" >&2
  jobs=$(nproc)
  memory=$(awk '/^MemAvailable:/ { print int($2 / 1048576) }' /proc/meminfo)
  ((memory < jobs)) && jobs=$((memory > 0 ? memory : 1))
fi
export TREVLO_FIRMWARE_JOBS=${TREVLO_FIRMWARE_JOBS:-$jobs}
echo "jobs at once: $jobs for the static build, $TREVLO_FIRMWARE_JOBS for the reference firmware's"
targets=(trevlo trevlo-hostprobe trevlo-kit trevlo-pack trevlo-board varnholt)
cmake --build "$static" -j "$jobs" --target "${targets[@]}" >"$work/static-build.log" 2>&1 ||
  { tail -30 "$work/static-build.log" >&2; exit 1; }

# 3. The initramfs (uncompressed: nothing to unpack under emulation).
root=$work/initramfs
rm -rf "$root"
mkdir -p "$root"/{bin,sbin,etc,proc,sys,dev,tmp,mnt/c,lib/modules/"$release"}
cp /bin/busybox "$root/bin/busybox"
# The guests run all but trevlo-pack, which packages the tool here, and trevlo-board, which
# makes the captured boards on the host.
guest_programs=(trevlo trevlo-hostprobe trevlo-kit varnholt)
for program in "${guest_programs[@]}"; do
  strip -o "$root/bin/$program" "$static/bin/$program"
done
cp -r "$tree/lib/modules/$release/kernel" "$root/lib/modules/$release/"
# The tool as a flash package, as it is shipped: an image for the guests' identity record
# (same model, a version above its minimum), packaged behind the statically built trevlo.
mkdir -p "$root/opt"
pack=$static/bin/trevlo-pack
"$pack" image --model "QEMU VIRTUAL BOARD" --version L2.06 --date 2024/07/01 --min 1.00 \
  -o "$work/image.bin" >/dev/null
"$pack" build --tool "$root/bin/trevlo" --image "$work/image.bin" --base-name TREVLO \
  -o "$root/opt/TREVLO.EXE" >/dev/null
package_offset=$("$pack" inspect "$root/opt/TREVLO.EXE" |
  sed -n 's/^Place_Offset record:.*Offset \(0x[0-9A-Fa-f]*\),.*/\1/p')
if [[ -z $package_offset ]]; then
  echo "trevlo-pack inspect shows no Place_Offset record's Offset for $root/opt/TREVLO.EXE" >&2
  exit 1
fi
# lspci, with the libraries it is linked with at their own paths.
cp /usr/bin/lspci "$root/bin/lspci"
for library in $(ldd /usr/bin/lspci | awk '/=>/ {print $3} /^\t\/lib/ {print $1}'); do
  mkdir -p "$root$(dirname "$library")"
  cp -L "$library" "$root$library"
done
printf 'root:x:0:0:root:/:/bin/sh\nnobody:x:65534:65534:nobody:/:/bin/sh\n' >"$root/etc/passwd"
printf 'root:x:0:\nnogroup:x:65534:\n' >"$root/etc/group"
cp "$here/guest-init.sh" "$root/init"
cp "$here/capture-answers.sh" "$root/etc/capture-answers.sh"
cp "$here/reference-guest.sh" "$root/etc/reference-guest.sh"
chmod +x "$root/init"
{
  echo "release=$release"
  echo "record=$(identity_record_hex)"
  echo "record_address=$RECORD_ADDRESS"
  echo "flash_example=$FLASH_EXAMPLE_HEX"
  echo "package_offset=$package_offset"
  echo "programs=\"${guest_programs[*]}\""
} >"$root/etc/trevlo-test.conf"
(cd "$root" && find . -print0 | cpio --null -o -H newc --quiet) >"$work/initramfs.cpio"
cp "$tree/vmlinuz" "$work/vmlinuz"
echo "initramfs: $(du -h "$work/initramfs.cpio" | cut -f1), programs: ${guest_programs[*]}"

# 4. The reference firmware's machine: the firmware built (cached by the edk2 source
#    version and the modules' hash) and its FAT disk with the packages it flashes.
"$here/reference-prepare.sh" "$src" "$work" "$pack" "$root/bin/trevlo"
