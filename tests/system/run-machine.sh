#!/usr/bin/env bash
# Boots one QEMU machine with the prepared kernel and initramfs, lets the guest run its
# checks (guest-init.sh) and judges them, together with what only the host can see: the
# firmware's log and, for OVMF, the variable store file after the guest went down.
#
#   run-machine.sh MACHINE WORK_DIR
#
# Exits 0 when every check passed or was skipped as not built yet, 1 otherwise, and 77
# (skipped) when QEMU is not installed outside CI.
set -uo pipefail
# Text is sorted, matched and compared byte by byte, whatever the caller's locale.
export LC_ALL=C
name=$1
work=$(realpath -m -- "$2")  # absolute: some steps run in other folders
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"

require_system_tools
if [[ ! -f $work/initramfs.cpio || ! -f $work/vmlinuz ]]; then
  echo "$work holds no prepared initramfs and kernel: run prepare.sh first"
  exit 1
fi

out=$work/machines/$name
rm -rf "$out"
mkdir -p "$out"
machine_setup "$name" "$out"

# The SMIs seen from the host (seabios-pc): one line per SMM entry with the registers of the
# code it interrupted (boot_machine in lib.sh). The machine counts instructions (-icount), so
# the SMI comes right after the OUT and the registers are those the program loaded.
echo "$name: $(cat "$work/kernel.txt" 2>/dev/null || echo 'kernel of unknown version')"
echo "$name: the guest's clock starts at $RTC_BASE UTC"
boot_machine "$work" "$out" "" "$SMM_LOG" "$KERNEL_APPEND" "${QEMU_ARGS[@]}"
elapsed=$BOOT_MS
printf '%s: QEMU ran %d.%03d s (exit %d)\n' "$name" $((elapsed / 1000)) $((elapsed % 1000)) \
  "$BOOT_STATUS"
echo "$name $elapsed" >"$out/boot-ms"

passed=0 failed=0 skipped=0
verdict() {  # CHECK STATUS DETAIL
  printf '  %-32s %-4s %s\n' "$1" "$2" "$3"
  case $2 in
    PASS) passed=$((passed + 1)) ;;
    SKIP) skipped=$((skipped + 1)) ;;
    *) failed=$((failed + 1)) ;;
  esac
}
guest() {  # the guest's verdict on CHECK
  local line
  line=$(grep -m1 "^RESULT $1 " "$out/console.log")
  if [[ -z $line ]]; then
    verdict "$1" FAIL "no result from the guest"
  else
    set -- $line
    local check=$2 status=$3
    shift 3
    verdict "$check" "$status" "$*"
  fi
}

# Hex helpers for the variable store.
ucs2_hex() { local i s=$1; for ((i = 0; i < ${#s}; i++)); do printf '%02x00' "'${s:i:1}"; done; }
le32_hex() { printf '%02x%02x%02x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
guid_hex=$REQUEST_GUID_HEX
# store_has NAME DATA_REGEX DATA_BYTES: an added (0x3F), non-volatile/boot/runtime variable
# of that name and GUID with that data in the store file.
store_has() {
  local name_hex data_re=$2 size=$3
  name_hex=$(ucs2_hex "$1")0000
  grep -qE "aa553f0007000000.{56}$(le32_hex $((${#name_hex} / 2)))$(le32_hex "$size")$guid_hex$name_hex$data_re" \
    <<<"$(hex_of_file "$out/vars.fd")"
}

# The capture the guest left on the console, unpacked into $out/capture, and the board made
# from it at $out/captured; false (with the verdict) when either fails.
captured_board() {
  local dir=$out/capture board=$out/captured
  guest capture-written
  rm -rf "$dir" "$board"
  mkdir -p "$dir"
  # The kernel's own messages may come between the lines of base64.
  if ! sed -n '/^CAPTURE-BEGIN$/,/^CAPTURE-END$/p' "$out/console.log" | sed '1d;$d' |
    grep -E '^[A-Za-z0-9+/=]+$' | base64 -d 2>/dev/null |
    tar xzf - -C "$dir" 2>"$out/capture-unpack.log"; then
    verdict capture-round-trip FAIL "no whole capture on the console"
    return 1
  fi
  if ! "$work/static/bin/trevlo-board" new "$board" --from "$dir/cap/board.toml" >"$out/capture-new.log" 2>&1; then
    verdict capture-round-trip FAIL "trevlo-board new: $(tail -1 "$out/capture-new.log")"
    return 1
  fi
}

# Every register of every function on the board made from the capture is the capture's:
# through the ports each dword of the first 256 bytes, a read each; through the window,
# where there is one, all 4096 bytes, as the board's own capture of itself dumps them.
capture_every_register() {
  local kit="$work/static/bin/trevlo-kit --board $out/captured" bad= reads=0
  local bdf hex reg value got
  while read -r bdf hex; do
    for ((reg = 0; reg < 256 && 2 * reg < ${#hex}; reg += 4)); do
      value=$($kit pci read "$bdf" $reg --width 32 2>&1)
      if [[ $value == 0x[0-9A-Fa-f]??????? ]]; then
        got=$(printf '%08x' $((value)) | sed 's/\(..\)\(..\)\(..\)\(..\)/\4\3\2\1/')
      else
        got=$value
      fi
      [[ $got == "${hex:2*reg:8}" ]] || bad+=" $bdf@$(printf '0x%02X' $reg):$got/${hex:2*reg:8}"
      reads=$((reads + 1))
    done
  done < <(awk '/^[0-9a-f][0-9a-f]:[0-9a-f][0-9a-f]\.[0-7] / { if (bdf != "") print bdf, hex; bdf = $1; hex = "" }
    /^[0-9a-f]+: / { for (i = 2; i <= NF; i++) hex = hex $i }
    END { if (bdf != "") print bdf, hex }' "$out/capture/cap/pci-functions.txt")
  local window=
  if grep -q '^window = ' "$out/capture/cap/board.toml"; then
    window=", every byte through the window"
    rm -rf "$out/recapture"
    if ! $kit capture "$out/recapture" >"$out/recapture.log" 2>&1; then
      bad+=" the board's capture of itself failed: $(tail -1 "$out/recapture.log")"
    elif ! cmp -s "$out/recapture/pci-functions.txt" "$out/capture/cap/pci-functions.txt"; then
      bad+=" through the window (see diff $out/recapture/pci-functions.txt $out/capture/cap/pci-functions.txt)"
    fi
  fi
  if [[ $reads -gt 0 && -z $bad ]]; then
    verdict capture-every-register PASS "$reads dwords through the ports$window"
  else
    verdict capture-every-register FAIL "the captured board differs from the capture (read/captured):${bad:- nothing read}"
  fi
}

# The capture round trip: the guest captured its board and wrote down what the machine
# answers; the board made here from the capture must answer the same, byte for byte.
capture_round_trip() {
  captured_board || return
  local dir=$out/capture board=$out/captured bin=$work/static/bin tool=
  capture_every_register
  cp "$work/initramfs/opt/TREVLO.EXE" "$board/C/TREVLO.EXE"
  local before_store=
  tool="'$bin/trevlo-board' run '$board' -- 'C:\\TREVLO.EXE' /C"
  [[ $name == ovmf-q35 ]] &&
    tool="'$bin/trevlo-board' run --dry-run '$board' -- 'C:\\TREVLO.EXE' /C" before_store=1
  (. "$here/capture-answers.sh" && capture_answers "$bin/trevlo-kit --board $board" "$dir/cap" \
    "$tool" $before_store) >"$out/host-answers.txt"
  # The machine's clock ran on while the guest answered, the captured one stands still:
  # the guest's may be up to three minutes past the host's.
  local guest_clock host_clock guest_s host_s
  guest_clock=$(sed -n '/^== the clock to the minute$/{n;p;q}' "$dir/guest-answers.txt")
  host_clock=$(sed -n '/^== the clock to the minute$/{n;p;q}' "$out/host-answers.txt")
  cp "$dir/guest-answers.txt" "$out/guest-answers.txt"
  if [[ -n $guest_clock && -n $host_clock ]] &&
    guest_s=$(date -u -d "$guest_clock" +%s 2>/dev/null) &&
    host_s=$(date -u -d "$host_clock" +%s 2>/dev/null) &&
    ((guest_s >= host_s && guest_s - host_s <= 180)); then
    sed -i "s/^$guest_clock\$/$host_clock/" "$out/guest-answers.txt"
  fi
  if diff "$out/guest-answers.txt" "$out/host-answers.txt" >"$out/capture-diff.txt"; then
    verdict capture-round-trip PASS "$(grep -c '^== ' "$out/host-answers.txt") answers equal"
  else
    verdict capture-round-trip FAIL \
      "$(grep -c '^[<>]' "$out/capture-diff.txt") lines differ (see $out/capture-diff.txt)"
  fi
}

# OVMF's variable store file after power-off, walked (variable-store.awk): it must still
# parse after the guest filled the store until a write was refused, no variable of that
# filling may be left live, and the stage log in it must be what the guest's kernel gave
# and what varnholt reported from it.
check_variable_store() {
  local walk=$out/vars.txt line data report
  hex_of_file "$out/vars.fd" | awk -f "$here/variable-store.awk" >"$walk"
  if line=$(grep -m1 '^BAD ' "$walk"); then
    verdict store-parses FAIL "the variable store file: ${line#BAD } (see $walk)"
  elif ! grep -q '^END ' "$walk"; then
    verdict store-parses FAIL "the walk of the variable store file did not end (see $walk)"
  else
    verdict store-parses PASS "$(grep -c '^VAR ' "$walk") variables, $(grep -c '^VAR [0-9]* 3f ' "$walk") live, free space erased from $(sed -n 's/^END //p' "$walk")"
  fi
  guest store-full-refused
  local filled
  filled=$(sed -n 's/^STORE-FILLED //p' "$out/console.log" | head -1)
  if [[ -z $filled ]]; then
    verdict store-full-clean FAIL "the guest did not fill the store"
  elif grep -q "^VAR [0-9]* 3f [0-9]* $guid_hex TrevloFill" "$walk"; then
    verdict store-full-clean FAIL "variables of the filling are still live in the store"
  else
    verdict store-full-clean PASS "$filled variables of the filling in the guest, none live in the store"
  fi
  data=$(awk -v guid=2a0c3f6b845d714e9a36c1e2f04b7d58 \
    '$1 == "VAR" && $3 == "3f" && $5 == guid && $6 == "VarnholtStageLog" { print $8 }' "$walk")
  local kernel
  kernel=$(sed -n 's/^STAGE-LOG //p' "$out/console.log" | head -1)
  if [[ $(grep -c . <<<"$data") != 1 ]]; then
    verdict stage-log-in-store FAIL "$(grep -c . <<<"$data") live VarnholtStageLog variables in the store"
    return
  elif [[ $data != "$kernel" ]]; then
    verdict stage-log-in-store FAIL "the store holds $data, the guest's kernel gave ${kernel:-nothing}"
    return
  fi
  # varnholt's report in the guest, and the same made here from the store's bytes.
  sed -n 's/^STAGE-REPORT //p' "$out/console.log" | head -1 | base64 -d >"$out/stage-report-guest.txt" 2>/dev/null
  printf '%b' "$(sed 's/../\\x&/g' <<<"$data")" >"$out/stage-log.bin"
  rm -f "$out/stage-report-host.txt"
  # The report gives times in local time: the guest's is UTC (its kernel knows no zone).
  TZ=UTC0 "$work/static/bin/trevlo-kit" stagelog report "$out/stage-log.bin" \
    "$out/stage-report-host.txt" >"$out/stage-report.log" 2>&1
  # Each report heads itself with the time it was written: that line is left out.
  undated() { tr -d '\r' <"$1" | grep -Ev '^ *[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}$'; }
  if [[ -s $out/stage-report-guest.txt ]] &&
    cmp -s <(undated "$out/stage-report-guest.txt") <(undated "$out/stage-report-host.txt"); then
    verdict stage-log-in-store PASS "${#data} hex digits as the kernel gave them; the report made from them is varnholt's"
  else
    diff <(undated "$out/stage-report-guest.txt") <(undated "$out/stage-report-host.txt") \
      >"$out/stage-report.diff" 2>&1
    verdict stage-log-in-store FAIL "the report from the store differs from varnholt's (see $out/stage-report.diff)"
  fi
}

# The flash request's SMIs, as the tool reported them with --verbose ("SMI: OUT 0xEF to port
# 0x00B2 with EBX=<call block> ESI=<its status field>"), must each be one entry into SMM
# with those registers, right after that byte went to port 0xB2: a run that raised no SMI
# (no buffer for the call block, say) or reported one it did not raise fails.
smi_seen_from_host() {
  local reported entries tuple want got missing=
  reported=$(sed -n '/^  @ [0-9.]* run_tool$/,/^RESULT flash-request-smi-fails /p' "$out/console.log" |
    sed -n 's/.*SMI: OUT 0x\([0-9A-F]*\) to port 0x\([0-9A-F]*\) with EBX=0x\([0-9A-F]*\) ESI=0x\([0-9A-F]*\)$/\1 \2 \3 \4/p' |
    tr 'A-F' 'a-f')
  if [[ -z $reported ]]; then
    verdict smi-seen-from-host FAIL "the flash request's run reported no SMI"
    return
  fi
  if [[ $(grep -c '^MARK a5$' "$out/smm.log") != 1 ]] ||
    ! sed -n '/^MARK a5$/,$p' "$out/smm.log" | grep -q '^MARK 00$'; then
    verdict smi-seen-from-host FAIL "QEMU's log does not mark the run once (see $out/smm.log)"
    return
  fi
  # The run's SMM entries, between the marks, as "AL port EBX ESI" (hex, the registers
  # without leading zeros); an entry whose AL is not the byte written to 0xB2 before it
  # counts as none.
  entries=$(sed -n '/^MARK a5$/,/^MARK 00$/p' "$out/smm.log" |
    awk 'function bare(x) { sub(/^0+/, "", x); return x == "" ? "0" : x }
    $1 == "SMM" && $2 == substr($3, length($3) - 1) {
      print $2, substr($5, length($5) - 3), bare($4), bare($6) }')
  while read -r tuple; do
    set -- $tuple
    if [[ $1 != ef || $2 != 00b2 ]]; then
      missing+=" AL=$1 port=$2 (wanted 0xEF to 0xB2)"
      continue
    fi
    want=$(grep -cxF "$tuple" <<<"$reported")
    got=$(grep -cxF "$1 $2 $(sed 's/^0*//' <<<"$3") $(sed 's/^0*//' <<<"$4")" <<<"$entries")
    ((got == want)) || missing+=" EBX=0x$3: $got SMM entries for $want reported"
  done < <(sort -u <<<"$reported")
  # And no SMI in the run that it did not report.
  (($(grep -c . <<<"$entries") == $(wc -l <<<"$reported"))) ||
    missing+=" $(grep -c . <<<"$entries") SMM entries in the run for $(wc -l <<<"$reported") reported"
  if [[ -z $missing ]]; then
    verdict smi-seen-from-host PASS "$(wc -l <<<"$reported") SMI: 0xEF to port 0xB2, EBX the call block ($(awk '{ print "0x" $3 }' <<<"$reported" | sort -u | paste -sd,)), as reported; $(grep -c '^SMM' "$out/smm.log") SMM entries in the boot"
  else
    verdict smi-seen-from-host FAIL "QEMU's log differs:$missing (see $out/smm.log)"
  fi
}

if ! grep -q "TREVLO-GUEST-START" "$out/console.log"; then
  verdict guest-started FAIL "the guest's init never ran (see $out/console.log)"
fi
grep -q "Kernel panic" "$out/console.log" && verdict kernel FAIL "the guest's kernel panicked"

common=(record-placed pci-ports-match-lspci msr-apic-base msr-driver-loaded
  lowbuf-physical-address)
kit=(kit-board-check kit-pci-read kit-window-discovery kit-cmos-checksum kit-cmos-matches-rtc)
case $name in
  seabios-pc | seabios-q35)
    checks=(record-area-free "${common[@]}" cmos-ports-roundtrip acpi-fadt-smi-port "${kit[@]}"
      kit-acpi-smi-port kit-acpi-matches-sysfs varnholt-smi-refused doctor-ready
      dos-drive-program-path dry-run-changes-nothing
      flash-request-smi-fails)
    [[ $name == seabios-q35 ]] && checks+=(kit-cmos-matches-rtc-year-end
      pci-window-matches-ports kit-window-moved kit-window-matches-lspci)
    [[ $name == seabios-pc ]] && checks+=(refusal-without-opt-in refusal-not-root
      refusal-no-msr-device refusal-msr-write-filter refusal-no-efivarfs)
    for check in "${checks[@]}" capture-pci-matches-lspci; do guest "$check"; done
    ((SMM_LOG)) && smi_seen_from_host
    capture_round_trip
    grep -q "TREVLO-GUEST-DONE" "$out/console.log" || verdict guest-finished FAIL "no end marker"
    # The record lies in the upper memory that SeaBIOS reports free after its start-up.
    umb=$(grep -a -o 'Space available for UMB: [0-9a-f]*-[0-9a-f]*' "$out/firmware.log" | head -1)
    range=${umb##*: }
    if [[ -n $range ]] && ((0x${range%-*} <= RECORD_ADDRESS && RECORD_ADDRESS + 64 <= 0x${range#*-})); then
      verdict record-in-free-upper-memory PASS "SeaBIOS: free $range"
    else
      verdict record-in-free-upper-memory FAIL "SeaBIOS reports '${umb:-nothing}'"
    fi
    ;;
  ovmf-q35)
    for check in "${common[@]}" pci-window-matches-ports acpi-no-legacy-rsdp kit-acpi-efi-rsdp \
      doctor-no-handler "${kit[@]}" \
      kit-window-moved kit-window-matches-lspci \
      efivarfs-roundtrip varnholt-efivarfs dos-drive-program-path dry-run-changes-nothing \
      capture-pci-matches-lspci; do
      guest "$check"
    done
    capture_round_trip
    if grep -q "reboot: Restarting system" "$out/console.log"; then
      verdict warm-restart PASS "the guest restarted through the kernel"
    else
      verdict warm-restart FAIL "the guest did not restart"
    fi
    check_variable_store
    agreement_verdict doctor-dry-run-run-agree-smi "$out/console.log" smi ""
    agreement_verdict doctor-dry-run-run-agree-efivarfs "$out/console.log" efivarfs \
      "$(store_live "$out/vars.txt" PelQvUtility "$REQUEST_GUID_HEX")"
    if store_has "$PROBE_VARIABLE" "$FLASH_EXAMPLE_HEX" $((${#FLASH_EXAMPLE_HEX} / 2)); then
      verdict variable-in-store PASS "$PROBE_VARIABLE found in the variable store file"
    else
      verdict variable-in-store FAIL "$PROBE_VARIABLE not in $out/vars.fd"
    fi
    if grep -q "^RESULT flash-request-efivarfs " "$out/console.log"; then
      guest flash-request-efivarfs
    else
      # The run restarted the machine: its request must be in the store, with the exact
      # FlashRequest bytes: type 2, /C, 31 bytes, the package's Place_Offset Offset, \TREVLO.EXE.
      offset=$(sed -n 's/^package_offset=//p' "$work/initramfs/etc/trevlo-test.conf")
      request="0201001f$(le32_hex "${offset:-0}")00$(ucs2_hex '\TREVLO.EXE')"
      if [[ -z $offset ]]; then
        verdict flash-request-efivarfs FAIL "the prepared package's Place_Offset Offset is unknown"
      elif store_has PelQvUtility "$request" 31; then
        verdict flash-request-efivarfs PASS "PelQvUtility holds the request for \\TREVLO.EXE"
      else
        verdict flash-request-efivarfs FAIL "no PelQvUtility request in the variable store"
      fi
      # --json told, before the restart, the very request the store holds.
      if [[ -n $offset ]] && grep -aqF "\"path\":\"\\\\TREVLO.EXE\",\"data\":\"$request\"},\"dry_run\":false}" \
        "$out/console.log"; then
        verdict flash-request-json PASS "the --json line names the stored request"
      else
        verdict flash-request-json FAIL "no --json line with the stored request's bytes"
      fi
    fi
    ;;
  seabios-pcie)
    for check in kit-window-moved kit-window-matches-lspci capture-pci-matches-lspci; do
      guest "$check"
    done
    captured_board && capture_every_register
    ;;
  lockdown) guest refusal-lockdown ;;
  strict-devmem) guest refusal-strict-devmem ;;
esac

echo "$name: $passed passed, $failed failed, $skipped skipped (console: $out/console.log)"
((failed == 0))
