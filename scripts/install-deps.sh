#!/usr/bin/env bash
# Installs the Debian packages the project builds and tests with, when any is missing.
# Runs as root on a fresh machine that reaches only the Debian archive.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libtomlplusplus-dev libcli11-dev nlohmann-json3-dev libssl-dev
  clang-format
  # iasl, the ASL compiler: the ACPI tests compile their DSDT fixtures (tests/firmware/aml/)
  # with it, so that the sleep package decoding is checked against AML as a real compiler
  # encodes it rather than against bytes written by hand.
  acpica-tools
  # strace: the board's state-flush cases read which files a run flushes and renames, in
  # order, from its system calls (tests/board/board_state_flush_test.cpp).
  strace
  # Every --json output the tests make is checked against its JSON Schema (packaging/schema)
  # by a real validator, Debian's /usr/bin/python3 with python3-jsonschema.
  python3 python3-jsonschema
  # capsh: the hardware guard's test runs under a parent with inheritable rights.
  libcap2-bin
  # the openssl command: the signature cases sign with it, as makers' own signing setups do,
  # so that the board is checked against signatures Trevlo did not make.
  openssl
  # lspci: the pci dump case reads trevlo-kit's dump back with lspci -F (and the QEMU guests
  # carry it).
  pciutils
)
# The static checks (scripts/lint.sh): clang-tidy, and python3 for the layer check.
if [[ "${TREVLO_WITH_LINT:-0}" == 1 ]]; then
  packages+=(clang-tidy python3)
fi
if [[ "${TREVLO_WITH_FUZZ:-0}" == 1 ]]; then
  packages+=(clang libclang-rt-14-dev)
fi
# The Debian package: man pages made from the programs' help, rendered and checked.
if [[ "${TREVLO_WITH_PACKAGE:-0}" == 1 ]]; then
  packages+=(help2man man-db lintian dpkg-dev)
fi
# The browser test of the stage report's HTML page (ctest label browser).
if [[ "${TREVLO_WITH_BROWSER:-0}" == 1 ]]; then
  packages+=(chromium python3)
fi
if [[ "${TREVLO_WITH_QEMU:-0}" == 1 ]]; then
  packages+=(qemu-system-x86 seabios ovmf busybox-static cpio kmod)
  # The reference firmware (firmware/edk2/build.sh): Debian's edk2 source package unpacked
  # with dpkg-source and built with nasm, iasl and Debian's python3, its test key made with
  # openssl; the machine's FAT disk made with mkfs.vfat and mtools.
  packages+=(dpkg-dev nasm uuid-dev python3 python3-distutils openssl dosfstools mtools)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
