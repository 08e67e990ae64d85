# Shared by the system test scripts: the tools they need, the machines, the test data.

# Debian's firmware files for the guests.
SEABIOS_DIR=/usr/share/seabios
OVMF_CODE=/usr/share/OVMF/OVMF_CODE_4M.fd
OVMF_VARS=/usr/share/OVMF/OVMF_VARS_4M.fd

system_tools_missing() {
  local missing=()
  command -v qemu-system-x86_64 >/dev/null || missing+=(qemu-system-x86)
  [[ -f $SEABIOS_DIR/bios-256k.bin ]] || missing+=(seabios)
  [[ -f $OVMF_CODE && -f $OVMF_VARS ]] || missing+=(ovmf)
  [[ -x /bin/busybox ]] && file_is_static /bin/busybox || missing+=(busybox-static)
  command -v cpio >/dev/null || missing+=(cpio)
  command -v lspci >/dev/null || missing+=(pciutils)
  command -v apt-get >/dev/null || missing+=(apt)
  echo "${missing[*]}"
}

file_is_static() {
  ! LC_ALL=C readelf -l "$1" 2>/dev/null | grep -q 'INTERP'
}

system_tools_present() { [[ -z "$(system_tools_missing)" ]]; }

# The machines: QEMU arguments and kernel command line of each.
#   seabios-pc     SeaBIOS, i440FX
#   seabios-q35    SeaBIOS, Q35 (PCI Express configuration window at 0xB0000000)
#   ovmf-q35       OVMF (UEFI), Q35, with a writable copy of the variable store
#   lockdown       SeaBIOS, i440FX, kernel locked down (lockdown=integrity)
#   strict-devmem  SeaBIOS, Q35, without iomem=relaxed: the kernel keeps busy regions
#   seabios-pcie   SeaBIOS, Q35, a PCI Express root port with an e1000e behind it: functions
#                  with 4096 bytes of configuration space
MACHINES=(seabios-pc seabios-q35 ovmf-q35 lockdown strict-devmem seabios-pcie)

# machine_setup NAME OUTDIR: fills QEMU_ARGS, KERNEL_APPEND and RTC_BASE, and sets SMM_LOG
# to 1 where the host watches the SMIs (see run-machine.sh).
#
# The guest's clock starts at a fixed date and time (QEMU's -rtc base), not the host's, so
# that no check depends on the day it runs; each machine that checks the clock starts it
# where a fault would show: seabios-pc on a day 1 to 9 (hwclock pads the day with a space),
# ovmf-q35 on a day 10 to 31, seabios-q35 two seconds before a month's end, so that the boot
# carries it into March (its guest then sets the clock to a year's end as well).
# TREVLO_RTC_BASE (QEMU's form, 2027-12-31T23:59:58) starts every machine's clock there, for
# a run by hand.
machine_setup() {
  local name=$1 out=$2
  local append="console=ttyS0 quiet panic=-1 trevlo.role=$name"
  local rtc_base=2027-01-03T20:48:56
  QEMU_ARGS=(-chardev "file,id=firmware,path=$out/firmware.log"
    -device "isa-debugcon,iobase=0x402,chardev=firmware")
  SMM_LOG=0
  case $name in
    seabios-pc) QEMU_ARGS+=(-machine pc); append+=" iomem=relaxed"; SMM_LOG=1 ;;
    seabios-q35)
      QEMU_ARGS+=(-machine q35); append+=" iomem=relaxed"; rtc_base=2027-02-28T23:59:58 ;;
    ovmf-q35)
      cp "$OVMF_VARS" "$out/vars.fd"
      QEMU_ARGS+=(-machine q35
        -drive "if=pflash,format=raw,unit=0,readonly=on,file=$OVMF_CODE"
        -drive "if=pflash,format=raw,unit=1,file=$out/vars.fd")
      append+=" iomem=relaxed"; rtc_base=2027-06-17T16:01:21 ;;
    lockdown) QEMU_ARGS+=(-machine pc); append+=" iomem=relaxed lockdown=integrity" ;;
    strict-devmem) QEMU_ARGS+=(-machine q35) ;;
    seabios-pcie)
      QEMU_ARGS+=(-machine q35 -device pcie-root-port,id=rp1,bus=pcie.0,chassis=1,slot=1
        -device e1000e,bus=rp1,romfile=)
      append+=" iomem=relaxed" ;;
    *) echo "unknown machine $name" >&2; return 1 ;;
  esac
  RTC_BASE=${TREVLO_RTC_BASE:-$rtc_base}
  QEMU_ARGS+=(-rtc "base=$RTC_BASE")
  KERNEL_APPEND=$append
}

# The identity record placed in the guests' legacy firmware area: model "QEMU VIRTUAL BOARD",
# version L2.05, 2024/06/01, minimum 1.00, with its checksum; 64 bytes as hex.
identity_record_hex() {
  local bytes=() i sum=0
  local text='$CN1368$'
  for ((i = 0; i < 8; i++)); do bytes+=($(printf '%d' "'${text:i:1}")); done
  bytes+=(1 64)
  text='QEMU VIRTUAL BOARD'
  for ((i = 0; i < 32; i++)); do
    if ((i < ${#text})); then bytes+=($(printf '%d' "'${text:i:1}")); else bytes+=(0); fi
  done
  bytes+=($(printf '%d' "'L") 2 5 $(printf '%d' "'0") $((2024 & 255)) $((2024 >> 8)) 6 1)
  text='QEMU1'
  for ((i = 0; i < 5; i++)); do bytes+=($(printf '%d' "'${text:i:1}")); done
  bytes+=(1 0 0 0 0 0 0 0)
  for i in "${bytes[@]}"; do sum=$((sum + i)); done
  bytes+=($(((256 - sum % 256) % 256)))
  printf '%02x' "${bytes[@]}"
}

# Where the guests place the record: in SeaBIOS's free upper memory, which its start-up
# leaves as read/write shadow RAM, and under OVMF in the RAM that the PAM decoder is set to
# route 0xE0000-0xE7FFF to. See README.md.
RECORD_ADDRESS=0xE0000

# A flash request's bytes (/C /PEL, offset 0x100, \TOOL.EXE), stored by the probe through
# efivarfs under its own name and looked for in the variable store afterwards.
FLASH_EXAMPLE_HEX=0201801b00010000005c0054004f004f004c002e00450058004500
PROBE_VARIABLE=TrevloHostProbe
VENDOR_GUID=BBD1FC96-035D-41E6-A79C-7C5F9DAC5108
