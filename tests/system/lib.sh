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

# For a machine's script: exits 77 (ctest's skip) where QEMU and its firmware are not
# installed, and 1 (a failure) under CI, where they must be.
require_system_tools() {
  system_tools_present && return
  [[ -n "${CI:-}" ]] && { echo "missing under CI: $(system_tools_missing)"; exit 1; }
  echo "skipped: $(system_tools_missing) missing (TREVLO_WITH_QEMU=1 scripts/install-deps.sh)"
  exit 77
}

# The machines: QEMU arguments and kernel command line of each.
#   seabios-pc     SeaBIOS, i440FX
#   seabios-q35    SeaBIOS, Q35 (PCI Express configuration window at 0xB0000000)
#   ovmf-q35       OVMF (UEFI), Q35, with a writable copy of the variable store
#   lockdown       SeaBIOS, i440FX, kernel locked down (lockdown=integrity)
#   strict-devmem  SeaBIOS, Q35, without iomem=relaxed: the kernel keeps busy regions
#   seabios-pcie   SeaBIOS, Q35, a PCI Express root port with an e1000e behind it: functions
#                  with 4096 bytes of configuration space
MACHINES=(seabios-pc seabios-q35 ovmf-q35 lockdown strict-devmem seabios-pcie)

# The guest's clock starts at a fixed date and time (QEMU's -rtc base), not the host's, so
# that no check depends on the day it runs; each machine that checks the clock starts it
# where a fault would show: seabios-pc on a day 1 to 9 (hwclock pads the day with a space),
# ovmf-q35 on a day 10 to 31, seabios-q35 two seconds before a month's end, so that the boot
# carries it into March (its guest then sets the clock to a year's end as well); the
# reference firmware's machine, whose firmware stamps each flash result with its clock, at a
# date and time of which no two fields are alike and none reads the same in BCD and binary.
# TREVLO_RTC_BASE (QEMU's form, 2027-12-31T23:59:58) starts every machine's clock there, for
# a run by hand.
rtc_base() {  # MACHINE
  local base
  case $1 in
    seabios-q35) base=2027-02-28T23:59:58 ;;
    ovmf-q35) base=2027-06-17T16:01:21 ;;
    reference-q35*) base=2027-11-29T19:47:38 ;;
    *) base=2027-01-03T20:48:56 ;;
  esac
  echo "${TREVLO_RTC_BASE:-$base}"
}

# machine_setup NAME OUTDIR: fills QEMU_ARGS, KERNEL_APPEND and RTC_BASE, and sets SMM_LOG
# to 1 where the host watches the SMIs (see boot_machine).
machine_setup() {
  local name=$1 out=$2
  local append="console=ttyS0 quiet panic=-1 trevlo.role=$name"
  QEMU_ARGS=()
  SMM_LOG=0
  case $name in
    seabios-pc) QEMU_ARGS+=(-machine pc -icount shift=auto); append+=" iomem=relaxed"; SMM_LOG=1 ;;
    seabios-q35) QEMU_ARGS+=(-machine q35); append+=" iomem=relaxed" ;;
    ovmf-q35)
      cp "$OVMF_VARS" "$out/vars.fd"
      QEMU_ARGS+=(-machine q35
        -drive "if=pflash,format=raw,unit=0,readonly=on,file=$OVMF_CODE"
        -drive "if=pflash,format=raw,unit=1,file=$out/vars.fd")
      append+=" iomem=relaxed" ;;
    lockdown) QEMU_ARGS+=(-machine pc); append+=" iomem=relaxed lockdown=integrity" ;;
    strict-devmem) QEMU_ARGS+=(-machine q35) ;;
    seabios-pcie)
      QEMU_ARGS+=(-machine q35 -device pcie-root-port,id=rp1,bus=pcie.0,chassis=1,slot=1
        -device e1000e,bus=rp1,romfile=)
      append+=" iomem=relaxed" ;;
    *) echo "unknown machine $name" >&2; return 1 ;;
  esac
  RTC_BASE=$(rtc_base "$name")
  QEMU_ARGS+=(-rtc "base=$RTC_BASE")
  KERNEL_APPEND=$append
}

# boot_machine WORK OUT TAG SMM APPEND [QEMU_ARGUMENT...]: one start of a machine with the
# kernel and initramfs prepared in WORK, up to its power-off or restart (-no-reboot) or a hard
# timeout of 240 s, emulated, 512 MiB, no network; the kernel command line APPEND. In OUT,
# each file named with TAG ("" or "-2", say): the serial console (serial.log, and
# console.log without carriage returns), the firmware's debug port 0x402 (firmware.log),
# QEMU's own output (qemu.log). SMM=1 also watches the SMIs: QEMU logs every interrupt
# (-d int), each entry into SMM with the registers of the code it interrupted, and every
# write to the APM ports 0xB2-0xB3 (trace event apm_io_write), into a pipe whose filter
# keeps one line per SMM entry (smm.log): "SMM <APM value written before it> <RAX> <RBX>
# <RDX> <RSI>", or "-" before any write, and "MARK <value>" for each write to 0xB3. Counting
# instructions (-icount, the caller's choice) makes the SMI come right after the OUT.
# Sets BOOT_STATUS (QEMU's exit status) and BOOT_MS (the time it ran).
boot_machine() {
  local work=$1 out=$2 tag=$3 smm=$4 append=$5 start filter=
  shift 5
  local -a watch=()
  if ((smm)); then
    rm -f "$out/interrupts$tag.fifo"
    mkfifo "$out/interrupts$tag.fifo"
    awk '/apm_io_write write addr=0x1 / { sub(/.*val=0x/, ""); print "MARK", $0; next }
      /apm_io_write write addr=0x0 / { sub(/.*val=0x/, ""); apm = $0; next }
      /SMM: enter/ { n = 2; line = "SMM " (apm == "" ? "-" : apm); apm = ""; next }
      n > 0 {
        for (i = 1; i <= NF; i++) if ($i ~ /^(R|E)(AX|BX|DX|SI)=/) regs[substr($i, 2, 2)] = substr($i, 5)
        if (--n == 0) print line, regs["AX"], regs["BX"], regs["DX"], regs["SI"]
      }' <"$out/interrupts$tag.fifo" >"$out/smm$tag.log" &
    filter=$!
    watch=(-d int,trace:apm_io_write -D "$out/interrupts$tag.fifo")
  fi
  start=$(date +%s%N)
  timeout 240 qemu-system-x86_64 -accel tcg -nic none -nographic -monitor none -m 512 \
    -no-reboot -serial "file:$out/serial$tag.log" \
    -chardev "file,id=firmware,path=$out/firmware$tag.log" \
    -device isa-debugcon,iobase=0x402,chardev=firmware "${watch[@]}" "$@" \
    -kernel "$work/vmlinuz" -initrd "$work/initramfs.cpio" -append "$append" \
    >"$out/qemu$tag.log" 2>&1
  BOOT_STATUS=$?
  if [[ -n $filter ]]; then
    wait "$filter"
    rm -f "$out/interrupts$tag.fifo"
  fi
  BOOT_MS=$((($(date +%s%N) - start) / 1000000))
  tr -d '\r' <"$out/serial$tag.log" >"$out/console$tag.log"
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

# The variable store: a file's bytes as one line of hex, and the data (hex) of the live
# variable NAME of GUID (hex as stored) in a walk of the store (variable-store.awk's lines).
hex_of_file() { od -An -v -tx1 "$1" | tr -d ' \n'; }
store_live() {  # WALK NAME GUID
  awk -v n="$2" -v g="$3" '$1 == "VAR" && $3 == "3f" && $5 == g && $6 == n { print $8 }' "$1"
}
REQUEST_GUID_HEX=96fcd1bb5d03e641a79c7c5f9dac5108  # the flash request's GUID as stored

# agreement_verdict CHECK CONSOLE ROAD STORED: whether doctor, the dry run and the real run
# that the guest's `agreement ROAD ...` made (guest-init.sh) agree, judged by the caller's
# `verdict CHECK STATUS DETAIL`. STORED is the request (hex) the variable store holds after
# the boot ("" for none). They agree when
# - doctor says a run would be allowed exactly when the real run stores its request: it
#   restarts the machine, and the store holds the very bytes the dry run said it would store,
#   through the road doctor checked (the SMI on the port doctor found, or efivarfs);
# - doctor says it would be refused, and the real run fails; where the one requirement
#   missing is the SMI handler, which only a call shows, the dry run (which raises no SMI)
#   goes ahead on doctor's port, and the run fails at the store, "Set Varible Fail !!",
#   after its SMI on that port; where anything else is missing, the dry run fails too.
agreement_verdict() {
  local check=$1 console=$2 road=$3 stored=$4
  local doctor dry d_status d_port d_missing r_status r_road r_data ran s_status s_port s_line
  doctor=$(grep -m1 "^AGREE $road doctor " "$console")
  dry=$(grep -m1 "^AGREE $road dry-run " "$console")
  read -r _ _ _ d_status d_port d_missing <<<"$doctor"
  read -r _ _ _ r_status r_road r_data <<<"$dry"
  # The real run's own output went straight to the console, between its two lines; the
  # kernel's messages ("[ ...") may come in between.
  ran=$(sed -n "/^AGREE $road run-begin\$/,/^AGREE $road run [0-9]*\$/p" "$console" | grep -v '^\[')
  s_status=$(sed -n "s/^AGREE $road run \([0-9]*\)\$/\1/p" <<<"$ran")
  s_port=$(sed -n 's/.*SMI: OUT 0x[0-9A-F]* to port \(0x[0-9A-F]*\) with .*/\1/p' <<<"$ran" | head -1)
  s_line=$(grep -v '^AGREE \|^ *$' <<<"$ran" | tail -1)
  local want_road=$d_port
  [[ $road == efivarfs ]] && want_road=efivarfs
  local said="doctor $d_status (missing: $d_missing), dry run $r_status through $r_road"
  if [[ -z $doctor || -z $dry ]] || ! grep -q "^AGREE $road run-begin\$" "$console"; then
    verdict "$check" FAIL "the guest did not make all three on the $road road (see $console)"
  elif [[ $r_status == 0 && $r_road != "$want_road" ]]; then
    verdict "$check" FAIL "$said, but doctor checked the road $want_road"
  elif [[ $d_status == 0 ]]; then
    if [[ -n $s_status ]]; then
      verdict "$check" FAIL "$said; the run came back with status $s_status: '$s_line'"
    elif [[ $r_status != 0 || -z $stored || $stored != "$r_data" ]]; then
      verdict "$check" FAIL "$said; the dry run named '${r_data}', the store holds '${stored:-nothing}'"
    else
      verdict "$check" PASS "doctor: allowed; the dry run's request through $r_road ($((${#stored} / 2)) bytes) is the one the run stored before it restarted"
    fi
  elif [[ -z $s_status || $s_status == 0 ]]; then
    verdict "$check" FAIL "$said; the run ${s_status:+ended with status 0}${s_status:-restarted}"
  elif [[ $d_missing == "SMI handler" ]]; then
    if [[ $r_status != 0 || $s_line != "Set Varible Fail !!" || $s_port != "$d_port" ]]; then
      verdict "$check" FAIL "$said; the run: status $s_status, SMI on ${s_port:-no port}, '$s_line'"
    else
      verdict "$check" PASS "doctor: no handler answers on $d_port; the dry run goes ahead to the store through it; the run's SMI there gets no answer: \"$s_line\" (status $s_status)"
    fi
  elif [[ $r_status == 0 ]]; then
    verdict "$check" FAIL "$said: doctor names $d_missing missing, yet the dry run would go ahead"
  else
    verdict "$check" PASS "doctor: $d_missing missing; the dry run and the run fail (status $r_status, $s_status)"
  fi
}
