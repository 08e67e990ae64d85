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
# What a board answers, for the capture round trip, and its clock.
. /etc/capture-answers.sh
# The guest's clock at the start of a group of checks, to see where a boot spends its time.
stamp() { echo "  @ $(cut -d' ' -f1 /proc/uptime) $1"; }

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
  stamp check_pci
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
  stamp check_processor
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
  stamp check_cmos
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
  stamp place_record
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
  stamp check_acpi_seabios
  out=$(trevlo-hostprobe acpi 2>&1)
  echo "$out" | sed 's/^/  | /'
  case $out in
    *"TABLE FACP"*"SMI_CMD 0x00b2"*) result acpi-fadt-smi-port PASS "SMI_CMD 0xB2" ;;
    *) result acpi-fadt-smi-port FAIL "no FADT with SMI_CMD 0xB2" ;;
  esac
}

# The toolkit's commands on the real machine, without --board.
check_kit() {
  stamp check_kit
  chipset=$1
  out=$(trevlo-kit identity 2>&1)
  status=$?
  echo "$out" | sed 's/^/  | /'
  if [ $status = 0 ] && echo "$out" | grep -qx "board: yes" &&
    echo "$out" | grep -qx "model: QEMU VIRTUAL BOARD"; then
    result kit-board-check PASS "board: yes, model: QEMU VIRTUAL BOARD"
  else
    result kit-board-check FAIL "status $status, wanted the board and its record"
  fi
  # The IDs of every function and the host bridge's subsystem IDs (the board check's
  # register), as lspci read them.
  bad=
  checked=0
  while read -r _ bdf hex; do
    for reg in 0 44; do
      [ $reg = 44 ] && [ $checked != 0 ] && continue
      at=$((reg * 2))
      want=$(printf '0x%08x' $((0x${hex:at+6:2}${hex:at+4:2}${hex:at+2:2}${hex:at:2})))
      got=$(trevlo-kit pci read "$bdf" $(printf "0x%02X" $reg) --width 32 2>&1)
      case $got in 0x????????) got=$(printf '0x%08x' $((got))) ;; esac
      [ "$got" = "$want" ] || bad="$bad $bdf@$reg:$got/$want"
    done
    checked=$((checked + 1))
  done </tmp/lspci.pci
  if [ -z "$bad" ] && [ $checked -gt 0 ]; then
    result kit-pci-read PASS "IDs of $checked functions, subsystem IDs of the host bridge"
  else
    result kit-pci-read FAIL "differs from lspci:$bad"
  fi
  # The window is probed from 0xFE000000 down to 0xB2000000: Q35's window at 0xB0000000
  # lies below the lowest candidate, and i440FX has none, so both answer "none".
  expect kit-window-discovery 0 "none" trevlo-kit pci window
  case $chipset in
    seabios) expect kit-acpi-smi-port 0 "0x00B2" trevlo-kit acpi smi-port ;;
  esac
  check_kit_cmos
}

# lspci -xxxx (through the kernel) as "bb:dd.f <hex of every byte shown>".
lspci_full() {
  lspci -xxxx | awk '
    /^[0-9a-f][0-9a-f]:[0-9a-f][0-9a-f]\.[0-7] / { if (bdf != "") print bdf, hex; bdf = $1; hex = "" }
    /^[0-9a-f]+: / { for (i = 2; i <= NF; i++) hex = hex $i }
    END { if (bdf != "") print bdf, hex }'
}

# lspci -xxxx as lspci_full gives it; once the window moved (check_window_moved), the bytes
# from 0x100 on are those read before the move: the kernel reads them through its own window,
# which stays at the old base.
lspci_now() {
  if [ -f /tmp/lspci-before.pci ]; then
    lspci_full | awk 'NR == FNR { before[$1] = $2; next }
      { print $1, substr($2, 1, 512) substr(before[$1], 513) }' /tmp/lspci-before.pci -
  else
    lspci_full
  fi
}

# The window where firmware often puts it: Q35's PCIEXBAR (host bridge, 0x60-0x67) moved
# from 0xB0000000, below the lowest base discovery tries, to 0xE0000000: disabled, the base
# changed, enabled again (256 buses). Discovery must then find it there, and the registers
# read through it must be what lspci -xxxx read through the kernel. The kernel reads the
# first 256 bytes through the ports, the rest through its own window at the old base, so
# those come from before the move. The kit reads every dword lspci shows not zero, and the
# last of the 256 bytes (a program start each: all of them would take half a minute here);
# the capture, later, reads every byte through the window and is compared whole
# (capture-pci-matches-lspci). The window stays there for the rest of the run.
check_window_moved() {
  stamp check_window_moved
  lspci_full >/tmp/lspci-before.pci
  # Nothing but the root bus's aperture may lie at 0xE0000000-0xEFFFFFFF before the window
  # goes there.
  taken=$(awk -F'[- :]+' '/PCI Bus/ { next } { gsub(/^ +/, "") }
    length($1) <= 8 && length($2) <= 8 && $1 <= "efffffff" && $2 >= "e0000000" { print }' \
    /proc/iomem | sed 's/^ *//')
  if [ -n "$taken" ]; then
    result kit-window-moved FAIL "0xE0000000-0xEFFFFFFF is taken: $taken"
    return
  fi
  bar() { echo $(($(trevlo-hostprobe pci-read8 00:00.0 $1 | awk '{ print $4 }'))); }
  old=$(printf '0x%02x%02x%02x%02x' $(bar 0x63) $(bar 0x62) $(bar 0x61) $(bar 0x60))
  trevlo-hostprobe pci-write8 00:00.0 0x60 0x00 >/dev/null
  trevlo-hostprobe pci-write8 00:00.0 0x63 0xe0 >/dev/null
  trevlo-hostprobe pci-write8 00:00.0 0x60 0x01 >/dev/null
  new=$(printf '0x%02x%02x%02x%02x' $(bar 0x63) $(bar 0x62) $(bar 0x61) $(bar 0x60))
  echo "  | PCIEXBAR $old -> $new"
  lspci_now >/tmp/lspci-xxxx.pci
  expect kit-window-moved 0 "0xE0000000" trevlo-kit pci window
  bad=
  checked=0
  reads=0
  extended=0
  while read -r bdf hex; do
    reg=0
    while [ $reg -lt $((${#hex} / 2)) ]; do
      want=${hex:reg*2:8}
      if [ "$want" != 00000000 ] || [ $reg = 252 ]; then
        value=$(trevlo-kit pci read "$bdf" $reg --window --width 32 2>&1)
        case $value in
          0x????????) got=$(printf '%08x' $((value)) | sed 's/\(..\)\(..\)\(..\)\(..\)/\4\3\2\1/') ;;
          *) got=$value ;;
        esac
        [ "$got" = "$want" ] || bad="$bad $bdf@$(printf '0x%02X' $reg):$got/$want"
        reads=$((reads + 1))
        [ $reg -lt 256 ] || extended=$((extended + 1))
      fi
      reg=$((reg + 4))
    done
    checked=$((checked + 1))
  done </tmp/lspci-xxxx.pci
  if [ "$role" = seabios-pcie ] && [ $extended = 0 ]; then
    result kit-window-matches-lspci FAIL "lspci -xxxx shows no register above 0xFF to read"
  elif [ -z "$bad" ] && [ $checked -gt 0 ]; then
    result kit-window-matches-lspci PASS "$reads registers of $checked functions through the window at 0xE0000000, $extended of them above 0xFF"
  else
    result kit-window-matches-lspci FAIL "differs from lspci -xxxx (read/lspci):$bad"
  fi
}

check_kit_cmos() {
  stamp check_kit_cmos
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

# The clock in the CMOS, read by the kit (cmos_clock, capture-answers.sh), against the
# kernel's: rtc0's date and time in /sys/class/rtc and hwclock (through /dev/rtc0).
# clock_reading takes one reading of the three: the kernel's before and after the programs
# read, the kit's and hwclock's. hwclock prints "Sun Jan  3 20:48:56 2027  0.000000 seconds",
# the day padded with a space: its first five words are read back as a date and time
# ("YYYY-MM-DD HH:MM:SS"). A reading counts when the kernel's clock showed the same second
# before and after it; the second may turn while the programs read.
clock_reading() {
  before="$(cat /sys/class/rtc/rtc0/date) $(cat /sys/class/rtc/rtc0/time)"
  kit=$(cmos_clock trevlo-kit)
  hw=$(hwclock -r -u 2>&1)
  after="$(cat /sys/class/rtc/rtc0/date) $(cat /sys/class/rtc/rtc0/time)"
  # shellcheck disable=SC2086 # split into words on purpose
  set -- $hw
  hw_clock=$(date -u -D '%a %b %d %H:%M:%S %Y' -d "$1 $2 $3 $4 $5" '+%Y-%m-%d %H:%M:%S' 2>/dev/null)
  echo "  | kernel: $before, kit: $kit, hwclock: $hw"
  [ "$before" = "$after" ]
}
clock_matches() { [ "$kit" = "$before" ] && [ "$hw_clock" = "$before" ]; }
clock_differs() { echo "kit $kit, rtc0 $before, hwclock ${hw_clock:-$hw}"; }

# The clock as the machine started it (run-machine.sh gives each machine its date).
check_clock() {
  stamp check_clock
  tries=1
  until clock_reading || [ $tries = 20 ]; do tries=$((tries + 1)); done
  if [ "$before" != "$after" ]; then
    result kit-cmos-matches-rtc FAIL "the kernel's clock never stood still for one reading"
  elif clock_matches; then
    result kit-cmos-matches-rtc PASS "$kit as rtc0 and hwclock have it"
  else
    result kit-cmos-matches-rtc FAIL "$(clock_differs)"
  fi
}

# A year's end while the programs read: the kernel sets the clock to 2027-12-31 23:59:58, and
# readings follow one another until one shows the new year; the second, the day, the month
# and the year turn in between, some readings straddle the turn. Every reading that counts
# must match, at least one of each year. Where the machine is so slow that no reading of
# the old year counted before the turn, the clock is set again (five times at most).
check_clock_at_year_end() {
  stamp check_clock_at_year_end
  readings=0 counted=0 straddled=0 old_year=0 new_year=0 wrong= rounds=0
  while [ $rounds -lt 5 ] && [ $old_year = 0 ] && [ -z "$wrong" ]; do
    rounds=$((rounds + 1))
    if ! date -u -s '2027-12-31 23:59:58' >/dev/null || ! hwclock -w -u; then
      result kit-cmos-matches-rtc-year-end FAIL "the kernel did not set the clock"
      return
    fi
    new_year=0
    while [ $readings -lt 100 ] && [ $new_year = 0 ]; do
      readings=$((readings + 1))
      if ! clock_reading; then
        straddled=$((straddled + 1))
        continue
      fi
      counted=$((counted + 1))
      clock_matches || wrong=${wrong:-$(clock_differs)}
      case $before in
        2027-12-31*) old_year=$((old_year + 1)) ;;
        2028-01-01*) new_year=$((new_year + 1)) ;;
        *) wrong=${wrong:-"rtc0 $before, neither 2027-12-31 nor 2028-01-01"} ;;
      esac
    done
  done
  detail="$counted readings counted ($old_year in 2027, $new_year in 2028), $straddled straddled a second, the clock set $rounds times"
  if [ -n "$wrong" ]; then
    result kit-cmos-matches-rtc-year-end FAIL "$wrong; $detail"
  elif [ $old_year = 0 ] || [ $new_year = 0 ]; then
    result kit-cmos-matches-rtc-year-end FAIL "no reading on each side of the turn: $detail"
  else
    result kit-cmos-matches-rtc-year-end PASS "every reading as rtc0 and hwclock have it: $detail"
  fi
}

# Every table the kit's walk finds is the kernel's, byte for byte (the RSDP and the RSDT are
# not in /sys/firmware/acpi/tables), and the walk finds every table the kernel has there.
# Where a signature comes more than once the kernel numbers them all (SSDT1, SSDT2): the
# kit dumps the first.
check_acpi_tables() {
  stamp check_acpi_tables
  tables=/sys/firmware/acpi/tables
  bad=
  dumped=
  for sig in $(trevlo-kit acpi list | sed -n 's/^\([A-Z][A-Z][A-Z][A-Z]\) - Address.*/\1/p' | sort -u); do
    case $sig in RSDT | XSDT) continue ;; esac
    file=$tables/$sig
    [ -f $file ] || file=${file}1
    rm -f /tmp/acpi.bin
    if ! trevlo-kit acpi dump $sig -o /tmp/acpi.bin >/dev/null 2>&1; then
      bad="$bad $sig:no-dump"
    elif ! cmp -s /tmp/acpi.bin $file; then
      bad="$bad $sig:$(wc -c </tmp/acpi.bin)/$(wc -c <$file 2>/dev/null)"
    fi
    # The text form on standard output: the kernel's bytes, 16 a line in upper-case hex.
    od -An -v -tx1 $file | sed 's/^ *//' | tr a-f A-F >/tmp/acpi-kernel.txt
    if ! trevlo-kit acpi dump $sig >/tmp/acpi.txt 2>&1 || ! cmp -s /tmp/acpi.txt /tmp/acpi-kernel.txt; then
      bad="$bad $sig:text"
    fi
    dumped="$dumped $sig"
  done
  for file in $tables/*; do
    [ -f $file ] || continue
    sig=${file##*/}
    sig=${sig%%[0-9]*}
    case " $dumped " in *" $sig "*) ;; *) bad="$bad $sig:not-found" ;; esac
  done
  if [ -z "$bad" ] && [ -n "$dumped" ]; then
    result kit-acpi-matches-sysfs PASS "${dumped# }"
  else
    result kit-acpi-matches-sysfs FAIL "${dumped:-no table} differ from $tables:$bad"
  fi
}

# The stage-check tool on the real machine: its log lives in a firmware variable.
check_varnholt() {
  stamp check_varnholt
  mkdir -p /tmp/stage && cd /tmp/stage
  case $1 in
    seabios)
      # QEMU's SMM handler answers no variable call: the new log's write goes out through
      # the SMI and comes back with its status unchanged, so the step cannot be kept. (A new
      # log: reading a stored one offers a buffer larger than the one page the backend can
      # give the firmware.)
      out=$(varnholt --new-log Enter Passing Code=1 2>/tmp/stage/console)
      status=$?
      warnings=$(grep "^varnholt: " /tmp/stage/console)
      echo "$out" | sed 's/^/  | /'
      echo "$warnings" | sed 's/^/  | /'
      if [ $status = 1 ] && [ -z "$warnings" ] &&
        echo "$out" | grep -qF "could not be stored in the firmware variable VarnholtStageLog"; then
        result varnholt-smi-refused PASS "status 1, the firmware did not store the log"
      else
        result varnholt-smi-refused FAIL "status $status, wanted 1, the refusal and no warnings"
      fi ;;
    ovmf)
      # Each run goes on with the log the run before stored through efivarfs. Standard output
      # is judged; the console's copy of it goes to standard error here (the guest's init has
      # no terminal), kept apart so that the two do not mix in one pipe.
      log=$( (varnholt --efivarfs --new-log Enter Passing Code=1 && varnholt --efivarfs Enter Stage &&
        varnholt --efivarfs Exit Stage && varnholt --efivarfs Exit Passing) 2>/tmp/stage/console)
      status=$?
      echo "$log" | sed 's/^/  | /'
      grep -v '^ *#\|^ *$\|^Model\|^BIOS\|^Profile' /tmp/stage/console | sed 's/^/  console| /'
      if [ $status = 0 ] && echo "$log" | grep -qF "Stage 1 of passing 1 entered" &&
        echo "$log" | grep -qF "Passing 1: PASS" && grep -q "Passing#01" Varnholt.log &&
        [ -f /sys/firmware/efi/efivars/VarnholtStageLog-6b3f0c2a-5d84-4e71-9a36-c1e2f04b7d58 ]; then
        result varnholt-efivarfs PASS "four runs on one log, PASS, report written"
      else
        result varnholt-efivarfs FAIL "status $status"
      fi ;;
  esac
  cd /
}

# What the host compares with OVMF's variable store file after power-off: the stage log as
# the kernel gives it (through the kit) and the report varnholt wrote from it.
stage_log_for_host() {
  trevlo-kit --efivarfs var get VarnholtStageLog 6B3F0C2A-5D84-4E71-9A36-C1E2F04B7D58 \
    -o /tmp/stage.bin 2>&1 | sed 's/^/  | /'
  echo "STAGE-LOG $(od -An -v -tx1 /tmp/stage.bin | tr -d ' \n')"
  echo "STAGE-REPORT $(base64 </tmp/stage/Varnholt.log | tr -d '\n')"
}

# A full variable store: variables of 32,000 bytes are stored until the firmware (or the kernel,
# which keeps some room free) refuses one. The refusal must be told as such, leave no file
# behind and the variable unset; the variables stored are then deleted again, so that the
# flash request finds room. The host checks that the store file still parses.
check_full_store() {
  stamp check_full_store
  guid=BBD1FC96-035D-41E6-A79C-7C5F9DAC5108
  efivars=/sys/firmware/efi/efivars
  dd if=/dev/zero bs=1000 count=32 2>/dev/null | tr '\0' '\132' >/tmp/fill.bin
  n=0
  while [ $n -lt 40 ]; do
    out=$(trevlo-kit --efivarfs var set TrevloFill$n $guid 7 --file /tmp/fill.bin 2>&1)
    status=$?
    [ $status = 0 ] || break
    n=$((n + 1))
  done
  echo "$out" | sed 's/^/  | /'
  got=$(trevlo-kit --efivarfs var get TrevloFill$n $guid 2>&1)
  got_status=$?
  echo "$got" | sed 's/^/  get| /'
  left=$(ls $efivars | grep -c "^TrevloFill$n-")
  deleted=0
  i=0
  while [ $i -lt $n ]; do
    trevlo-kit --efivarfs var delete TrevloFill$i $guid >/dev/null 2>&1 && deleted=$((deleted + 1))
    i=$((i + 1))
  done
  echo "STORE-FILLED $n"
  if [ $n -gt 0 ] && [ $status != 0 ] && echo "$out" | grep -qi "no space left\|full\|resources" &&
    [ $left = 0 ] && [ $got_status != 0 ] && ! echo "$got" | grep -qi "input/output" &&
    [ $deleted = $n ]; then
    result store-full-refused PASS "$n variables of 32,000 bytes stored, the next refused (status $status), none left behind, $deleted deleted"
  else
    result store-full-refused FAIL "$n stored; the next: status $status; files left $left; its get: status $got_status; $deleted of $n deleted"
  fi
}

# Drive C: a FAT file system holding the tool, as on a real board.
mount_drive() {
  stamp mount_drive
  for module in loop fat vfat nls_cp437 nls_ascii; do modprobe $module; done
  # Room for the tool, a second one in UTIL and the copy a run from there makes: the copy
  # needs its whole size free before it begins, and a dry run says so as the run would.
  dd if=/dev/zero of=/tmp/c.img bs=1M count=16 2>/dev/null
  mkdosfs /tmp/c.img >/dev/null
  mount -o loop -t vfat /tmp/c.img /mnt/c
  # The packaged tool, as it is shipped.
  cp /opt/TREVLO.EXE /mnt/c/TREVLO.EXE
}

# The tool from the drive's root, as the firmware's flash needs it: first its usage (after
# the board check), which shows the DOS path the backend gave it.
check_program_path() {
  stamp check_program_path
  cd /mnt/c
  out=$(./TREVLO.EXE --allow-hardware --verbose /? 2>&1)
  status=$?
  cd /
  echo "$out" | sed 's/^/  | /'
  if [ "$status" = 1 ] && echo "$out" | grep -qF 'this program is C:\TREVLO.EXE' &&
    echo "$out" | grep -qF 'Usage: <Application Name> </C>'; then
    result dos-drive-program-path PASS "C:\TREVLO.EXE, usage shown"
  else
    result dos-drive-program-path FAIL "status $status, wanted 1, C:\TREVLO.EXE and the usage"
  fi
}

# A dry run from a folder of the drive: every check and the copy decision, then what the run
# would copy, store and restart; nothing on the drive changes and the machine stays up.
check_dry_run() {
  stamp check_dry_run
  mkdir -p /mnt/c/UTIL
  cp /opt/TREVLO.EXE /mnt/c/UTIL/TREVLO.EXE
  sync
  before=$(ls -lR /mnt/c; sha256sum /mnt/c/TREVLO.EXE /mnt/c/UTIL/TREVLO.EXE)
  cd /mnt/c/UTIL
  out=$(./TREVLO.EXE --allow-hardware --dry-run "$@" /C 2>&1)
  status=$?
  cd /
  sync
  after=$(ls -lR /mnt/c; sha256sum /mnt/c/TREVLO.EXE /mnt/c/UTIL/TREVLO.EXE)
  rm -rf /mnt/c/UTIL
  echo "$out" | sed 's/^/  | /'
  if [ $status = 0 ] && [ "$before" = "$after" ] &&
    echo "$out" | grep -qF 'Dry run: would copy C:\UTIL\TREVLO.EXE' &&
    echo "$out" | grep -qF 'Dry run: would store the flash request PelQvUtility' &&
    echo "$out" | grep -qF 'Dry run: would warm-restart'; then
    result dry-run-changes-nothing PASS "status 0, the drive as it was"
  else
    result dry-run-changes-nothing FAIL "status $status, wanted 0, the three lines and the drive unchanged"
  fi
}

# The tool's run from the drive's root; STATUS and TEXT as expected on this firmware.
run_tool() {
  stamp run_tool
  name=$1 want=$2 text=$3
  shift 3
  cd /mnt/c
  out=$(./TREVLO.EXE --allow-hardware "$@" 2>&1)
  status=$?
  cd /
  echo "$out" | sed 's/^/  | /'
  if [ "$status" = "$want" ] && echo "$out" | grep -qF -- "$text"; then
    result "$name" PASS "status $status"
  else
    result "$name" FAIL "status $status, wanted $want and \"$text\""
  fi
}

# agreement ROAD DIR OPTION...: doctor, the dry run and the real run of C:\DIR\TREVLO.EXE with
# the opt-in and OPTIONs, one after the other on this machine, for the host to compare
# (agreement_verdict in lib.sh). ROAD is smi or efivarfs (doctor then checks for a run with
# --efivarfs, which OPTIONs must hold too). Each is told on one line:
#   AGREE ROAD doctor STATUS PORT MISSING   the SMI port it found ("-"), the requirements it
#                                           names missing, ";" between them ("-")
#   AGREE ROAD dry-run STATUS ROAD DATA     the road it would store the request on (the
#                                           port, or efivarfs) and the request, or "- LINE"
#   AGREE ROAD run-begin, then the run's own output straight on the console (a run that
#   stores its request restarts the machine at once), and AGREE ROAD run STATUS when it
#   comes back. The run lies between two marks on port 0xB3 in QEMU's log of SMM entries.
# $pin runs all three on one processor where it is set (taskset MASK).
agreement() {
  road=$1 dir=$2
  shift 2
  global=
  [ "$road" = efivarfs ] && global=--efivarfs
  out=$($pin trevlo-kit $global doctor 2>&1)
  status=$?
  echo "$out" | sed 's/^/  | doctor: /'
  port=$(echo "$out" | sed -n 's/^SMI port: ok (\(0x[0-9A-F]*\)).*/\1/p')
  missing=$(echo "$out" | sed -n 's/^\(.*\): missing: .*/\1/p' | tr '\n' ';')
  missing=${missing%;}
  echo "AGREE $road doctor $status ${port:--} ${missing:--}"
  cd "/mnt/c/$dir"
  out=$($pin ./TREVLO.EXE --allow-hardware --dry-run "$@" 2>&1)
  status=$?
  cd /
  echo "$out" | sed 's/^/  | dry-run: /'
  store=$(echo "$out" | tr -d '\r' | sed -n \
    -e 's/^Dry run: would store the flash request .* through the SMI on port \(0x[0-9A-F]*\): \([0-9a-f]*\)$/\1 \2/p' \
    -e "s/^Dry run: would store the flash request .* through the operating system's variable service: \([0-9a-f]*\)\$/efivarfs \1/p" |
    head -1)
  [ -n "$store" ] || store="- $(echo "$out" | tr -d '\r' | grep . | tail -1)"
  echo "AGREE $road dry-run $status $store"
  echo "AGREE $road run-begin"
  trevlo-hostprobe port-write8 0xb3 0xa5 >/dev/null
  cd "/mnt/c/$dir"
  $pin ./TREVLO.EXE --allow-hardware "$@" 2>&1
  status=$?
  cd /
  trevlo-hostprobe port-write8 0xb3 0x00 >/dev/null
  echo "AGREE $road run $status"
}

refusals() {
  stamp refusals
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

# The board captured here, and what it answers, for the host: it makes a virtual board from
# the capture and compares that board's answers with these. Both go out on the console as a
# base64 tar between the markers.
capture_for_host() {
  stamp capture
  rm -rf /tmp/cap
  out=$(trevlo-kit "$@" capture /tmp/cap 2>&1)
  status=$?
  echo "$out" | sed 's/^/  | /'
  [ $status = 0 ] || { result capture-written FAIL "status $status"; return; }
  result capture-written PASS "$(ls /tmp/cap | wc -l) files"
  # The capture's configuration dump (through the window where there is one) holds what
  # lspci -xxxx shows of every function: 256 bytes of a PCI function, 4096 of a PCI Express
  # one (through the kernel's window, so from before the move where the window moved).
  awk '/^[0-9a-f][0-9a-f]:[0-9a-f][0-9a-f]\.[0-7] / { if (bdf != "") print bdf, hex; bdf = $1; hex = "" }
    /^[0-9a-f]+: / { for (i = 2; i <= NF; i++) hex = hex $i }
    END { if (bdf != "") print bdf, hex }' /tmp/cap/pci-functions.txt >/tmp/cap-full.pci
  lspci_now >/tmp/lspci-now.pci
  awk 'NR == FNR { shown[$1] = length($2); next } { print $1, substr($2, 1, shown[$1]) }' \
    /tmp/lspci-now.pci /tmp/cap-full.pci >/tmp/cap.pci
  express=$(awk 'length($2) > 512' /tmp/lspci-now.pci | wc -l)
  if [ "$role" = seabios-pcie ] && [ "$express" = 0 ]; then
    result capture-pci-matches-lspci FAIL "lspci -xxxx shows no function's bytes above 0xFF"
  elif [ -s /tmp/cap.pci ] && cmp -s /tmp/cap.pci /tmp/lspci-now.pci; then
    result capture-pci-matches-lspci PASS "$(wc -l </tmp/cap.pci) functions, $express of them with 4096 bytes"
  else
    diff /tmp/cap.pci /tmp/lspci-now.pci | head -6 | cut -c1-200 | sed 's/^/  | /'
    result capture-pci-matches-lspci FAIL "the capture's configuration dump differs from lspci -xxxx"
  fi
  # The PCI Express machine leaves what the board answers out: the host compares every
  # register of the board made from the capture with the capture.
  if [ "$role" = seabios-pcie ]; then
    echo CAPTURE-BEGIN
    tar czf - -C /tmp cap | base64
    echo CAPTURE-END
    return
  fi
  # Under OVMF the real run would restart the machine: a dry run shows the same up to the
  # store.
  if [ "$role" = ovmf-q35 ]; then
    capture_answers trevlo-kit /tmp/cap \
      "cd /mnt/c && ./TREVLO.EXE --allow-hardware --efivarfs --dry-run /C" before-store
  else
    capture_answers trevlo-kit /tmp/cap "cd /mnt/c && ./TREVLO.EXE --allow-hardware /C"
  fi >/tmp/guest-answers.txt
  cd /
  stamp capture-answers
  echo CAPTURE-BEGIN
  tar czf - -C /tmp cap guest-answers.txt | base64
  echo CAPTURE-END
}

case $role in
  seabios-pc | seabios-q35)
    place_record seabios $([ "$role" = seabios-pc ] && echo 0x5e || echo 0x95)
    check_pci
    check_processor
    check_cmos
    check_acpi_seabios
    check_kit seabios kit-acpi-smi-port
    check_clock
    [ "$role" = seabios-q35 ] && check_clock_at_year_end
    check_acpi_tables
    [ "$role" = seabios-q35 ] && check_window_moved
    check_varnholt seabios
    # Every requirement of a run is met here (the record placed, the msr driver loaded) but
    # the handler: QEMU's SMM handler does not speak the variable protocol, and doctor's one
    # read-only call through the SMI finds that out as the run would.
    expect doctor-ready 1 "SMI handler: missing: no handler answers the call" trevlo-kit doctor
    [ "$role" = seabios-pc ] && refusals
    mount_drive
    check_program_path
    check_dry_run
    capture_for_host
    # QEMU's SMM handler does not speak the variable protocol: the status stays unchanged.
    # With --verbose the tool tells the registers of each SMI it raises; the host finds them
    # in QEMU's log of SMM entries.
    # The run's SMIs lie between two marks in QEMU's log: writes to the APM status port 0xB3,
    # which raise no SMI (0x00 again after it, as SeaBIOS leaves the port).
    trevlo-hostprobe port-write8 0xb3 0xa5 >/dev/null
    run_tool flash-request-smi-fails 1 "Set Varible Fail !!" --verbose /C
    trevlo-hostprobe port-write8 0xb3 0x00 >/dev/null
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
    # The system finds it where the EFI system table says, as the kernel does, and with it the
    # FADT's SMI command port; doctor makes the same search and names what stock OVMF lacks.
    expect kit-acpi-efi-rsdp 0 "0x00B2" trevlo-kit acpi smi-port
    expect doctor-no-handler 1 "SMI handler: missing: no handler answers the call" trevlo-kit doctor
    check_kit ovmf
    check_clock
    check_window_moved
    modprobe efivarfs
    mount -t efivarfs efivarfs /sys/firmware/efi/efivars
    expect efivarfs-roundtrip 0 "EFIVAR TrevloHostProbe set=0 get=0 attributes=7 $flash_example" \
      trevlo-hostprobe efivar-set TrevloHostProbe "{BBD1FC96-035D-41E6-A79C-7C5F9DAC5108}" \
      "$flash_example"
    check_varnholt ovmf
    stage_log_for_host
    check_full_store
    mount_drive
    check_program_path
    # Stock OVMF answers no variable call through the SMI: doctor names the handler missing,
    # the dry run goes ahead to the store, and the run fails there.
    stamp agreement-smi
    agreement smi "" --verbose /C
    check_dry_run --efivarfs
    capture_for_host --efivarfs
    # Through efivarfs doctor allows the run, and the run restarts the machine; the host then
    # finds the request the dry run named in the variable store.
    stamp flash-request
    agreement efivarfs "" --efivarfs --json /C
    result flash-request-efivarfs FAIL "the tool came back with status $status instead of restarting"
    trevlo-hostprobe restart
    ;;
  seabios-pcie)
    check_window_moved
    capture_for_host
    ;;
  reference)
    . /etc/reference-guest.sh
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

echo "TREVLO-GUEST-DONE uptime=$(cut -d' ' -f1 /proc/uptime)"
poweroff -f
