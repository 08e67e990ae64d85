#!/bin/busybox sh
# /init of the QEMU guests: runs the project's programs on the machine's real firmware and
# prints one line per check on the serial console,
#   RESULT <check> PASS|FAIL|SKIP <detail>
# then powers the machine off (or restarts it, where that is what is checked). The host's
# run-machine.sh reads these lines. The role comes from the kernel command line
# (trevlo.role=...).
/bin/busybox mkdir -p /usr/bin /usr/sbin
/bin/busybox --install -s
export PATH=/bin:/sbin:/usr/bin:/usr/sbin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t securityfs securityfs /sys/kernel/security 2>/dev/null
mount -t tmpfs tmpfs /tmp
. /etc/trevlo-test.conf
depmod
role=$(sed -n 's/.*trevlo\.role=\([^ ]*\).*/\1/p' /proc/cmdline)
echo "TREVLO-GUEST-START role=$role uptime=$(cut -d' ' -f1 /proc/uptime)"

# This is a QEMU machine booted for the test: the only place the tests allow hardware.
export TREVLO_ALLOW_HARDWARE=1

result() { echo "RESULT $1 $2 $3"; }
has() { case " $programs " in *" $1 "*) return 0 ;; esac; return 1; }

# expect NAME STATUS TEXT COMMAND...: PASS when the command ends with STATUS and its output
# (standard output and error together) holds TEXT.
expect() {
  name=$1 want=$2 text=$3
  shift 3
  out=$("$@" 2>&1)
  status=$?
  echo "$out" | sed 's/^/  | /'
  if [ "$status" = "$want" ] && echo "$out" | grep -qF -- "$text"; then
    result "$name" PASS "status $status"
  else
    result "$name" FAIL "status $status, wanted $want and \"$text\""
  fi
}

# lspci's configuration dumps in the probe's form: "PCI bb:dd.f <256 bytes as hex>".
lspci_dumps() {
  lspci -n -xxx -A intel-conf1 | awk '
    /^[0-9a-f][0-9a-f]:[0-9a-f][0-9a-f]\.[0-7] / { if (bdf != "") print "PCI " bdf " " hex; bdf = $1; hex = "" }
    /^[0-9a-f]0: / { for (i = 2; i <= NF; i++) hex = hex $i }
    END { if (bdf != "") print "PCI " bdf " " hex }'
}

check_pci() {
  trevlo-hostprobe pci-ports >/tmp/probe.pci
  lspci_dumps >/tmp/lspci.pci
  if [ -s /tmp/probe.pci ] && cmp -s /tmp/probe.pci /tmp/lspci.pci; then
    result pci-ports-match-lspci PASS "$(wc -l </tmp/probe.pci) functions"
  else
    diff /tmp/probe.pci /tmp/lspci.pci | head -8 | sed 's/^/  | /'
    result pci-ports-match-lspci FAIL "the probe's port reads differ from lspci"
  fi
  base=$(awk -F'[- ]' '/PCI MMCONFIG/ { print "0x" $1; exit }' /proc/iomem)
  if [ -n "$base" ]; then
    trevlo-hostprobe pci-window "$base" $(awk '{ print $2 }' /tmp/probe.pci) >/tmp/window.pci
    if cmp -s /tmp/probe.pci /tmp/window.pci; then
      result pci-window-matches-ports PASS "window at $base"
    else
      diff /tmp/probe.pci /tmp/window.pci | head -8 | sed 's/^/  | /'
      result pci-window-matches-ports FAIL "reads through the window at $base differ"
    fi
  fi
}

check_processor() {
  out=$(trevlo-hostprobe msr 0x1b 2>&1)
  echo "$out" | sed 's/^/  | /'
  # IA32_APIC_BASE of the boot processor: 0xFEE00000, enabled, BSP.
  case $out in
    *"MSR 0x0000001b 0x00000000fee00900"*) result msr-apic-base PASS "through the msr driver" ;;
    *) result msr-apic-base FAIL "$out" ;;
  esac
  lsmod | grep -q '^msr' && result msr-driver-loaded PASS "loaded by the backend" ||
    result msr-driver-loaded FAIL "msr not loaded"
  out=$(trevlo-hostprobe lowbuf 2>&1)
  echo "$out" | sed 's/^/  | /'
  case $out in
    *"LOWBUF 0x"*" match"*) result lowbuf-physical-address PASS "$out" ;;
    *) result lowbuf-physical-address FAIL "$out" ;;
  esac
}

check_cmos() {
  out=$(trevlo-hostprobe cmos-roundtrip 0x7f 2>&1)
  echo "$out" | sed 's/^/  | /'
  set -- $out
  if [ "$1" = CMOS ] && [ $(($4)) = $((~$3 & 255)) ] && [ "$5" = "$3" ]; then
    result cmos-ports-roundtrip PASS "$out"
  else
    result cmos-ports-roundtrip FAIL "$out"
  fi
}

# The identity record in the legacy firmware area (README.md tells why there): PAM5 of the
# host bridge (i440FX 0x5E, Q35 0x95), which decodes 0xE0000-0xE7FFF, is set to read/write
# RAM for the write and then to read-only RAM, as a BIOS shadows its own area.
place_record() {
  firmware=$1 pam=$2
  old=$(trevlo-hostprobe pci-read8 00:00.0 $pam | awk '{ print $4 }')
  echo "  | PAM5 ($pam) was $old"
  trevlo-hostprobe pci-write8 00:00.0 $pam 0x33 | sed 's/^/  | /'
  at=$(printf 'MEM 0x%08x' $((record_address)))
  before=$(trevlo-hostprobe mem-read $record_address 64)
  echo "  | before: $before"
  if [ "$firmware" = seabios ]; then
    # SeaBIOS reports this upper memory free (the host checks its log): nothing lies there.
    case $before in
      "$at $(printf '%0128d' 0)") result record-area-free PASS "64 zero bytes at $record_address" ;;
      *) result record-area-free FAIL "$before" ;;
    esac
  fi
  trevlo-hostprobe mem-write $record_address "$record" | sed 's/^/  | /'
  trevlo-hostprobe pci-write8 00:00.0 $pam 0x11 | sed 's/^/  | /'
  after=$(trevlo-hostprobe mem-read $record_address 64)
  if [ "$after" = "$at $record" ]; then
    result record-placed PASS "at $record_address, read-only again (PAM5 0x11)"
  else
    result record-placed FAIL "$after"
  fi
}

check_acpi_seabios() {
  out=$(trevlo-hostprobe acpi 2>&1)
  echo "$out" | sed 's/^/  | /'
  case $out in
    *"TABLE FACP"*"SMI_CMD 0x00b2"*) result acpi-fadt-smi-port PASS "SMI_CMD 0xB2" ;;
    *) result acpi-fadt-smi-port FAIL "no FADT with SMI_CMD 0xB2" ;;
  esac
}

# The toolkit's commands on the real machine, once trevlo-kit reaches real hardware.
kit_ready() {
  has trevlo-kit || { kit_reason="trevlo-kit is not built yet"; return 1; }
  out=$(trevlo-kit pci read 00:00.0 0x00 2>&1)
  case $out in
    *"no backend for real hardware"*)
      kit_reason="not built yet: trevlo-kit has no real-hardware backend yet"
      return 1 ;;
  esac
  return 0
}

check_kit() {
  chipset=$1
  if ! kit_ready; then
    for check in kit-board-check kit-pci-read kit-window-discovery kit-cmos-checksum $2; do
      result $check SKIP "$kit_reason"
    done
    return
  fi
  expect kit-board-check 0 "model: QEMU VIRTUAL BOARD" trevlo-kit identity
  first=$(awk 'NR == 1 { print $2 " " substr($3, 1, 8) }' /tmp/lspci.pci)
  set -- $first
  want=$(echo "$2" | sed 's/\(..\)\(..\)\(..\)\(..\)/\4\3\2\1/')
  out=$(trevlo-kit pci read "$1" 0x00 --width 32 2>&1)
  echo "$out" | sed 's/^/  | /'
  echo "$out" | grep -qi "$want" && result kit-pci-read PASS "$1 $want" ||
    result kit-pci-read FAIL "wanted $want"
  # The window is probed from 0xFE000000 down to 0xB2000000: Q35's window at 0xB0000000
  # lies below the lowest candidate, and i440FX has none, so both answer "none".
  expect kit-window-discovery 0 "none" trevlo-kit pci window
  case $chipset in
    seabios) expect kit-acpi-smi-port 0 "B2" trevlo-kit acpi smi-port ;;
  esac
  check_kit_cmos
}

check_kit_cmos() {
  sum() { echo $(( ($(trevlo-kit cmos read 0x2e) << 8) | $(trevlo-kit cmos read 0x2f) )); }
  old=$(trevlo-kit cmos read 0x20)
  before=$(sum)
  new=$(( (old + 5) & 255 ))
  trevlo-kit cmos write 0x20 $new --checksum
  after=$(sum)
  stored=$(trevlo-kit cmos read 0x20)
  trevlo-kit cmos write 0x20 $((old)) --checksum
  restored=$(sum)
  if [ $((stored)) = $new ] && [ $after = $(( (before - old + new) & 65535 )) ] &&
    [ $restored = $before ]; then
    result kit-cmos-checksum PASS "0x20: $old -> $new, checksum $before -> $after -> $restored"
  else
    result kit-cmos-checksum FAIL "0x20 $old -> $stored (wanted $new), checksum $before -> $after -> $restored"
  fi
}

# Drive C: a FAT file system holding the tool, as on a real board.
mount_drive() {
  for module in loop fat vfat nls_cp437 nls_ascii; do modprobe $module; done
  dd if=/dev/zero of=/tmp/c.img bs=1M count=24 2>/dev/null
  mkdosfs /tmp/c.img >/dev/null
  mount -o loop -t vfat /tmp/c.img /mnt/c
  if [ -f /opt/TREVLO.EXE ]; then cp /opt/TREVLO.EXE /mnt/c/TREVLO.EXE; else cp /bin/trevlo /mnt/c/TREVLO.EXE; fi
}

# The tool's run from the drive's root; STATUS and TEXT as expected on this firmware.
run_tool() {
  name=$1 want=$2 text=$3
  shift 3
  cd /mnt/c
  out=$(./TREVLO.EXE --allow-hardware "$@" 2>&1)
  status=$?
  cd /
  echo "$out" | sed 's/^/  | /'
  case $out in
    *"cannot run the flash request yet"*)
      case $out in
        *"this program as C:\\TREVLO.EXE"*) result dos-drive-program-path PASS "C:\\TREVLO.EXE" ;;
        *) result dos-drive-program-path FAIL "$out" ;;
      esac
      result "$name" SKIP "not built yet: the tool's run sequence is not linked into trevlo"
      return ;;
  esac
  result dos-drive-program-path PASS "the run started from C:\\TREVLO.EXE"
  if [ "$status" = "$want" ] && echo "$out" | grep -qF -- "$text"; then
    result "$name" PASS "status $status"
  else
    result "$name" FAIL "status $status, wanted $want and \"$text\""
  fi
}

refusals() {
  expect refusal-without-opt-in 1 "Nothing was touched" env -u TREVLO_ALLOW_HARDWARE trevlo /C
  expect refusal-not-root 1 "not running as root" \
    su -s /bin/sh nobody -c "TREVLO_ALLOW_HARDWARE=1 trevlo /C"
  modprobe -r msr 2>/dev/null
  mv /lib/modules /lib/modules.hidden
  expect refusal-no-msr-device 1 "no msr device (/dev/cpu/0/msr)" trevlo /C
  mv /lib/modules.hidden /lib/modules
  modprobe msr
  echo off >/sys/module/msr/parameters/allow_writes
  expect refusal-msr-write-filter 1 "refuses MSR writes" trevlo /C
  echo default >/sys/module/msr/parameters/allow_writes
  expect refusal-no-efivarfs 1 "no efivarfs: this machine did not start through UEFI" \
    trevlo --efivarfs /C
}

case $role in
  seabios-pc | seabios-q35)
    place_record seabios $([ "$role" = seabios-pc ] && echo 0x5e || echo 0x95)
    check_pci
    check_processor
    check_cmos
    check_acpi_seabios
    check_kit seabios kit-acpi-smi-port
    [ "$role" = seabios-pc ] && refusals
    mount_drive
    # QEMU's SMM handler does not speak the variable protocol: the status stays unchanged.
    run_tool flash-request-smi-fails 1 "Set Varible Fail !!" /C
    ;;
  ovmf-q35)
    place_record ovmf 0x95
    check_pci
    check_processor
    out=$(trevlo-hostprobe acpi 2>&1)
    case $out in
      *"RSDP none"*) result acpi-no-legacy-rsdp PASS "OVMF keeps its RSDP outside 0xE0000-0xFFFFF" ;;
      *) result acpi-no-legacy-rsdp FAIL "$out" ;;
    esac
    check_kit ovmf
    modprobe efivarfs
    mount -t efivarfs efivarfs /sys/firmware/efi/efivars
    expect efivarfs-roundtrip 0 "EFIVAR TrevloHostProbe set=0 get=0 attributes=7 $flash_example" \
      trevlo-hostprobe efivar-set TrevloHostProbe "{BBD1FC96-035D-41E6-A79C-7C5F9DAC5108}" \
      "$flash_example"
    mount_drive
    # Success restarts the machine; the host then finds the request in the variable store.
    echo "RESTARTING"
    run_tool flash-request-efivarfs 0 "Set Varible Successfully !!" --efivarfs /C
    trevlo-hostprobe restart
    ;;
  lockdown)
    expect refusal-lockdown 1 "the kernel is locked down (integrity mode" trevlo /C
    ;;
  strict-devmem)
    expect refusal-strict-devmem 1 "(PCI MMCONFIG 0000 [bus 00-ff]), a region it holds busy" \
      trevlo /C
    ;;
  *)
    echo "unknown role '$role'"
    ;;
esac

echo "TREVLO-GUEST-DONE"
poweroff -f
