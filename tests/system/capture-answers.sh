# Sourced by the guest's /init and by run-machine.sh on the host (POSIX sh).
#
# capture_answers KIT CAPTURE TOOL [BEFORE_STORE]: what a board answers to the commands a
# captured board must answer as its source did, one section a command ("== COMMAND", its
# output, "status N"). KIT reaches the board ("trevlo-kit" in the guest, "trevlo-kit
# --board DIR" on the host); CAPTURE is the capture's folder, whose PCI dump names the
# functions; TOOL, when not empty, is the packaged tool's run up to the SMI. With
# BEFORE_STORE the tool's output ends before the flash request's store and its status is
# left out: under OVMF the guest stores it through efivarfs, which a virtual board has not,
# so only what comes before (the board check, the identity record, the package's image and
# the copy decision) is the same. The kernel's refusals, which only a real machine has, are
# left out ("...: warning: ...").
capture_answers() {
  kit=$1 capture=$2 tool=$3 before_store=${4:-}
  answer() {
    echo "== $*"
    out=$($kit "$@" 2>&1)
    status=$?
    printf '%s\n' "$out" | grep -v '^trevlo-kit: warning: '
    echo "status $status"
  }
  answer identity
  answer acpi list
  answer acpi smi-port
  for signature in $($kit acpi list 2>/dev/null | sed -n 's/^\([A-Z][A-Z][A-Z][A-Z]\) - Address.*/\1/p' | sort -u); do
    answer acpi dump "$signature"
  done
  answer pci window
  answer cmos bank
  window=$($kit pci window 2>/dev/null)
  for bdf in $(sed -n 's/^\([0-9a-f][0-9a-f]:[0-9a-f][0-9a-f]\.[0-7]\) .*/\1/p' "$capture/pci-functions.txt"); do
    for reg in 0x00 0x04 0x08 0x0C 0x10 0x2C 0x3C; do
      answer pci read "$bdf" $reg
      [ "$window" = none ] || answer pci read "$bdf" $reg --window
    done
    answer pci read "$bdf" 0x0E --width 8
    [ "$window" = none ] || answer pci read "$bdf" 0x100 --window
  done
  # The clock: the captured board's stands still at the capture, the machine's runs on, so
  # its time is compared to the minute (the host allows the minutes the answers took) and
  # the registers that count (0x00, 0x02, 0x04, 0x06-0x09) and status A and C (the update
  # flag, the interrupt flags a read clears) are left out; the alarm and status B and D
  # are compared as they are.
  for reg in 0x01 0x03 0x05 0x0B 0x0D; do
    answer cmos read $reg
  done
  echo "== the clock to the minute"
  cmos_clock "$kit" | cut -c1-16
  reg=14
  while [ $reg -lt 128 ]; do
    answer cmos read $(printf '0x%02X' $reg)
    reg=$((reg + 1))
  done
  if [ -n "$tool" ]; then
    echo "== the packaged tool"
    out=$(eval "$tool" 2>&1)
    status=$?
    # The console's "\n\r" line ends: without the carriage returns, and without the empty
    # line the last one would leave.
    out=$(printf '%s' "$out" | tr -d '\r')
    if [ -n "$before_store" ]; then
      printf '%s\n' "$out" | grep -v '^trevlo: warning: ' |
        sed '/^Set Varible \|^Dry run: would store /,$d'
    else
      printf '%s\n' "$out" | grep -v '^trevlo: warning: '
      echo "status $status"
    fi
  fi
}

# cmos_clock KIT: the date and time the CMOS clock shows, "YYYY-MM-DD HH:MM:SS", from its
# registers read with KIT's cmos read, all in one run: BCD or binary, 12- or 24-hour as
# register 0x0B says, the century in 0x32.
cmos_clock() {
  # shellcheck disable=SC2046 # one register a word
  set -- $($1 cmos read 0x0b 0x04 0x32 0x09 0x08 0x07 0x02 0x00)
  b=$(($1)) hour=$(($2))
  bcd() { [ $((b & 4)) = 0 ] && echo $((($1 >> 4) * 10 + ($1 & 15))) || echo $(($1)); }
  pm=$((hour & 0x80))
  hour=$(bcd $((hour & 0x7f)))
  if [ $((b & 2)) = 0 ]; then
    [ $hour = 12 ] && hour=0
    [ $pm != 0 ] && hour=$((hour + 12))
  fi
  printf '%02d%02d-%02d-%02d %02d:%02d:%02d\n' $(bcd $(($3))) $(bcd $(($4))) $(bcd $(($5))) \
    $(bcd $(($6))) $hour $(bcd $(($7))) $(bcd $(($8)))
}
