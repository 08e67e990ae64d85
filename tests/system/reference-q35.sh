#!/usr/bin/env bash
# The reference firmware's machine: Q35 with SMM, the reference firmware (firmware/edk2)
# in a writable code flash that takes writes only from SMM, its variable store, and a FAT
# disk holding flash packages under UTIL. The machine is booted several times; each boot's
# kernel command line tells the guest (reference-guest.sh) what to do, and between boots
# the host reads the code flash and the variable store files.
#
#   reference-q35.sh FLOW WORK_DIR
#
# FLOW is one of
#   flash     L1.00 runs; the tool asks for the L2.00 package through the SMI; the next start
#             flashes it; the machine then runs L2.00
#   refusals  L1.00 runs; another model's image (with /X), then a tampered package: each
#             refused at the next start, the flash untouched
#   signed    L1.00 trusting a certificate runs; an unsigned package is refused, one signed
#             with count 5 flashes, then one signed with count 3 is refused
# Exits 0 when every check passed, 1 otherwise, 77 when QEMU is not installed outside CI.
set -uo pipefail
flow=$1
work=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"

if ! system_tools_present; then
  [[ -n "${CI:-}" ]] && { echo "missing under CI: $(system_tools_missing)"; exit 1; }
  echo "skipped: $(system_tools_missing) missing (TREVLO_WITH_QEMU=1 scripts/install-deps.sh)"
  exit 77
fi
firmware=$work/reference/firmware
if [[ ! -f $firmware/done || ! -f $work/reference/disk.img ]]; then
  [[ -z "${CI:-}" && -f $work/reference/skipped ]] && { cat "$work/reference/skipped"; exit 77; }
  echo "$work/reference holds no reference firmware and disk: run prepare.sh first"
  exit 1
fi

out=$work/machines/reference-q35-$flow
rm -rf "$out"
mkdir -p "$out"
cp "$work/reference/disk.img" "$out/disk.img"
cp "$firmware/VARS.fd" "$out/vars.fd"

passed=0 failed=0
verdict() {  # CHECK STATUS DETAIL
  printf '  %-34s %-4s %s\n' "$1" "$2" "$3"
  case $2 in
    PASS) passed=$((passed + 1)) ;;
    *) failed=$((failed + 1)) ;;
  esac
}

# boot N STAGE [APPEND]: one start of the machine, up to its power-off or restart
# (-no-reboot); APPEND goes on the kernel command line too.
boot() {
  local n=$1 stage=$2 extra=${3:-} start elapsed
  mkfifo "$out/interrupts-$n.fifo"
  # One line per SMM entry, as for seabios-pc (run-machine.sh): the APM value written
  # before it and the interrupted code's RAX, RBX, RDX, RSI; MARK lines for writes to 0xB3.
  awk '/apm_io_write write addr=0x1 / { sub(/.*val=0x/, ""); print "MARK", $0; next }
    /apm_io_write write addr=0x0 / { sub(/.*val=0x/, ""); apm = $0; next }
    /SMM: enter/ { n = 2; line = "SMM " (apm == "" ? "-" : apm); apm = ""; next }
    n > 0 {
      for (i = 1; i <= NF; i++) if ($i ~ /^(R|E)(AX|BX|DX|SI)=/) regs[substr($i, 2, 2)] = substr($i, 5)
      if (--n == 0) print line, regs["AX"], regs["BX"], regs["DX"], regs["SI"]
    }' <"$out/interrupts-$n.fifo" >"$out/smm-$n.log" &
  local filter=$!
  start=$(date +%s%N)
  timeout 240 qemu-system-x86_64 -accel tcg -nic none -nographic -monitor none -m 512 -smp 1 \
    -machine q35,smm=on -global driver=cfi.pflash01,property=secure,value=on \
    -global ICH9-LPC.disable_s3=1 -icount shift=auto -no-reboot \
    -drive "if=pflash,format=raw,unit=0,file=$out/code.fd" \
    -drive "if=pflash,format=raw,unit=1,file=$out/vars.fd" \
    -drive "if=none,id=c,format=raw,file=$out/disk.img" -device virtio-blk-pci,drive=c \
    -chardev "file,id=firmware,path=$out/firmware-$n.log" \
    -device isa-debugcon,iobase=0x402,chardev=firmware \
    -d int,trace:apm_io_write -D "$out/interrupts-$n.fifo" \
    -serial "file:$out/serial-$n.log" \
    -kernel "$work/vmlinuz" -initrd "$work/initramfs.cpio" \
    -append "console=ttyS0 quiet panic=-1 iomem=relaxed trevlo.role=reference trevlo.stage=$stage $extra" \
    >"$out/qemu-$n.log" 2>&1
  local status=$?
  wait "$filter"
  rm -f "$out/interrupts-$n.fifo"
  elapsed=$((($(date +%s%N) - start) / 1000000))
  tr -d '\r' <"$out/serial-$n.log" >"$out/console-$n.log"
  printf 'boot %d (%s): QEMU ran %d.%03d s (exit %d)\n' "$n" "$stage" $((elapsed / 1000)) \
    $((elapsed % 1000)) "$status"
  hex_of_file "$out/vars.fd" | awk -f "$here/variable-store.awk" >"$out/vars-$n.txt"
}

hex_of_file() { od -An -v -tx1 "$1" | tr -d ' \n'; }
report_guid=468cb639fbf71b44b6ec16b0f69821f3  # EFI_CAPSULE_REPORT_GUID as stored
request_guid=96fcd1bb5d03e641a79c7c5f9dac5108
# live VARS_TXT NAME GUID: the data (hex) of the live variable of that name and GUID.
live() { awk -v n="$2" -v g="$3" '$1 == "VAR" && $3 == "3f" && $5 == g && $6 == n { print $8 }' "$1"; }
ascii_of_hex() { printf '%b' "$(sed 's/../\\x&/g' <<<"$1")" | tr -d '\0'; }

# result_is N OUTCOME WORDS CHECK: the firmware's start of boot N deleted the request, and
# the store after boot N holds a CapsuleLast naming a result of OUTCOME (1 flashed, 2 refused)
# whose reason holds WORDS; no flash request is left unless the guest made a new one.
result_is() {
  local n=$1 outcome=$2 words=$3 check=$4 last name data trailer reason status
  if ! grep -qa 'Trevlo flasher: flash request deleted' "$out/firmware-$n.log"; then
    verdict "$check" FAIL "the firmware's start of boot $n did not delete the request"
    return
  fi
  if ! grep -q '^RESTARTING' "$out/console-$n.log" &&
    [[ -n $(live "$out/vars-$n.txt" PelQvUtility $request_guid) ]]; then
    verdict "$check" FAIL "a flash request is still in the store after boot $n"
    return
  fi
  last=$(live "$out/vars-$n.txt" CapsuleLast $report_guid)
  name=$(ascii_of_hex "$(sed 's/\(..\)00/\1/g' <<<"$last")")
  data=$(live "$out/vars-$n.txt" "$name" $report_guid)
  if [[ -z $data ]]; then
    verdict "$check" FAIL "no capsule result in the store after boot $n (CapsuleLast '${name}')"
    return
  fi
  # EFI_CAPSULE_RESULT_VARIABLE_HEADER: 48 bytes, CapsuleStatus its last 8; the trailer behind.
  status=${data:80:16}
  trailer=${data:96}
  reason=$(ascii_of_hex "${trailer:92}")
  if [[ ${trailer:0:16} != 5452564c52534c54 || ${trailer:20:2} != "0$outcome" ]]; then
    verdict "$check" FAIL "$name: trailer $trailer"
  elif [[ $words != "" && $reason != *"$words"* ]]; then
    verdict "$check" FAIL "$name: reason '$reason'"
  elif [[ $outcome == 1 && $status != 0000000000000000 ]]; then
    verdict "$check" FAIL "$name: CapsuleStatus $status for a flash"
  else
    verdict "$check" PASS "$name: $([[ $outcome == 1 ]] && echo flashed || echo "refused: $reason"), $(ascii_of_hex "${trailer:24:32}") -> $(ascii_of_hex "${trailer:56:32}")"
  fi
}

# flash_is N IMAGE CHECK: the code flash file after boot N equals IMAGE byte for byte.
flash_is() {
  if cmp -s "$out/code.fd" "$firmware/$2.fd"; then
    verdict "$3" PASS "the code flash is $2 byte for byte after boot $1"
  else
    verdict "$3" FAIL "the code flash is not $2 after boot $1 ($(cmp -l "$out/code.fd" "$firmware/$2.fd" | wc -l) bytes differ)"
  fi
}

# identity_is N VERSION CHECK: the guest of boot N found the running firmware's VERSION.
identity_is() {
  local seen
  seen=$(sed -n 's/^IDENTITY //p' "$out/console-$1.log" | head -1)
  if [[ $seen == "$2" ]]; then
    verdict "$3" PASS "trevlo-kit identity shows $seen"
  else
    verdict "$3" FAIL "trevlo-kit identity shows '${seen:-nothing}', wanted $2"
  fi
}

# request_by_smi N CHECK: the guest of boot N stored the request through the SMI: the tool
# printed "Set Varible Successfully !!", the machine restarted, and QEMU saw the run's SMM
# entry with EBX the call block and ESI its status field, as the tool reported them.
request_by_smi() {
  local n=$1 reported entries
  reported=$(sed -n 's/.*SMI: OUT 0x\([0-9A-F]*\) to port 0x\([0-9A-F]*\) with EBX=0x\([0-9A-F]*\) ESI=0x\([0-9A-F]*\)$/\1 \2 \3 \4/p' \
    "$out/console-$n.log" | tr 'A-F' 'a-f' | awk '{ sub(/^0+/, "", $3); sub(/^0+/, "", $4); print }')
  entries=$(sed -n '/^MARK a5$/,/^MARK 00$/p' "$out/smm-$n.log" |
    awk '$1 == "SMM" { b = $4; s = $6; sub(/^0+/, "", b); sub(/^0+/, "", s); print $2, b, s }')
  if ! grep -qF "Set Varible Successfully !!" "$out/console-$n.log"; then
    verdict "$2" FAIL "no \"Set Varible Successfully !!\" in boot $n (see $out/console-$n.log)"
  elif grep -q '^RESULT reference-request FAIL' "$out/console-$n.log"; then
    verdict "$2" FAIL "the tool did not restart the machine"
  elif [[ -z $reported ]] || ! grep -qxF "$(awk '{ print $1, $3, $4 }' <<<"$reported" | head -1)" <<<"$entries"; then
    verdict "$2" FAIL "QEMU saw no SMM entry with the reported EBX/ESI (reported '${reported}', seen '$(head -3 <<<"$entries" | paste -sd';')')"
  else
    verdict "$2" PASS "\"Set Varible Successfully !!\" through the SMI: $(awk '{ print "EBX=0x" $3 " ESI=0x" $4 }' <<<"$reported" | head -1), seen entering SMM; restarted"
  fi
}

# flashed_at_start N CHECK: boot N was the firmware's start-up alone: it flashed and reset
# before any kernel ran.
flashed_at_start() {
  if grep -qa 'Trevlo flasher: flashed:' "$out/firmware-$1.log" &&
    ! grep -q 'TREVLO-GUEST-START' "$out/console-$1.log"; then
    verdict "$2" PASS "$(grep -a 'Trevlo flasher: written and read back' "$out/firmware-$1.log" | sed 's/.*flasher: //'), reset before the kernel"
  else
    verdict "$2" FAIL "boot $1 did not flash at the start (see $out/firmware-$1.log)"
  fi
}

# smi_cases N CHECK: the call cases the guest of boot N made by hand got the statuses the
# call-case table gives them, the data read back is the data stored, and the variable of
# the cases is gone again.
smi_cases() {
  local n=$1 want missing= line
  local -a cases=("set status=0x0000" "get status=0x0000 size=4 data=c0ffee4200000000"
    "delete status=0x0000" "missing status=0x0e00" "function2 status=0x0300"
    "moved status=0x0200" "name-at status=0x0200" "data-at status=0x0200")
  for want in "${cases[@]}"; do
    grep -qxF "SMICALL $want" "$out/console-$n.log" || missing+=" [$want]"
  done
  if ! grep -qa 'Trevlo variable call: SMRAM 0x1F000000' "$out/firmware-$n.log"; then
    verdict "$2" FAIL "the firmware did not report SMRAM at 0x1F000000, where the cases point"
  elif [[ -n $missing ]]; then
    verdict "$2" FAIL "not seen:$missing (see $out/console-$n.log)"
  elif awk '$1 == "VAR" && $3 == "3f" && $6 == "TrevloSmiCase"' "$out/vars-$n.txt" | grep -q .; then
    verdict "$2" FAIL "the cases' variable is still in the store"
  else
    verdict "$2" PASS "${#cases[@]} calls made by hand: good ones, each refusal, pointers into SMRAM"
  fi
}

# dry_run_agrees N CHECK: doctor said a run would be allowed, the dry run said it would store
# the request through the SMI on the FADT's port 0xB2, and the real run stored exactly those
# bytes (the store after boot N).
dry_run_agrees() {
  local n=$1 said stored
  said=$(sed -n 's/.*Dry run: would store the flash request PelQvUtility .* through the SMI on port 0x00B2: \([0-9a-f]*\)$/\1/p' \
    "$out/console-$n.log" | head -1)
  stored=$(live "$out/vars-$n.txt" PelQvUtility $request_guid)
  if ! grep -q '^RESULT reference-doctor PASS' "$out/console-$n.log"; then
    verdict "$2" FAIL "doctor did not say a run would be allowed"
  elif [[ -z $said || $said != "$stored" ]]; then
    verdict "$2" FAIL "the dry run said '${said:-nothing}', the store holds '${stored:-nothing}'"
  else
    verdict "$2" PASS "doctor ready; the dry run's request through the SMI on 0xB2 is the one stored ($((${#said} / 2)) bytes)"
  fi
}

# kit_result_is N TEXT... CHECK: `trevlo-kit result` in the guest of boot N said each TEXT.
kit_result_is() {
  local n=$1 check=${!#} text missing=
  for text in "${@:2:$#-2}"; do
    grep -qF "| result: $text" "$out/console-$n.log" || missing+=" '$text'"
  done
  if [[ -z $missing ]]; then
    verdict "$check" PASS "trevlo-kit result: $(sed -n 's/^  | result: result: //p' "$out/console-$n.log" | head -1)"
  else
    verdict "$check" FAIL "trevlo-kit result in boot $n did not say$missing"
  fi
}

guest_check() {  # N CHECK: the guest's own verdict
  local line
  line=$(grep -m1 "^RESULT $2 " "$out/console-$1.log")
  if [[ -z $line ]]; then
    verdict "$2" FAIL "no result from the guest of boot $1"
  else
    set -- $line
    local check=$2 status=$3
    shift 3
    verdict "$check" "$status" "$*"
  fi
}

echo "reference-q35 $flow: $(cat "$work/kernel.txt" 2>/dev/null)"
case $flow in
  flash)
    cp "$firmware/L1.00.fd" "$out/code.fd"
    boot 1 request:UTIL:/C trevlo.smicases=1
    identity_is 1 L1.00 identity-before
    smi_cases 1 smi-call-cases
    request_by_smi 1 request-through-smi
    dry_run_agrees 1 doctor-dry-run-run-agree
    flash_is 1 L1.00 flash-untouched-by-request
    boot 2 report
    flashed_at_start 2 flashed-at-start
    flash_is 2 L2.00 flash-is-new-image
    result_is 2 1 "" result-flashed
    boot 3 report
    identity_is 3 L2.00 identity-after
    kit_result_is 3 "result: flashed (EFI_SUCCESS)" "version before: L1.00" "version after: L2.00" \
      kit-result-flashed
    ;;
  refusals)
    cp "$firmware/L1.00.fd" "$out/code.fd"
    boot 1 request:UTIL/OTHER:/X,/C
    identity_is 1 L1.00 identity-before
    request_by_smi 1 request-other-model
    boot 2 request:UTIL/TAMPERED:/C
    identity_is 2 L1.00 identity-after-other-model
    result_is 2 2 "not this board's" refused-other-model
    flash_is 2 L1.00 flash-untouched-other-model
    request_by_smi 2 request-tampered
    boot 3 report
    identity_is 3 L1.00 identity-after-tampered
    kit_result_is 3 "result: refused (EFI_ABORTED)" "reason: the trailer does not match" \
      kit-result-refused
    result_is 3 2 "trailer does not match" refused-tampered
    flash_is 3 L1.00 flash-untouched-tampered
    ;;
  signed)
    cp "$firmware/CERT-L1.00.fd" "$out/code.fd"
    boot 1 request:UTIL/UNSIGNED:/C
    request_by_smi 1 request-unsigned
    boot 2 request:UTIL/SIGNED5:/C
    result_is 2 2 "not signed" refused-unsigned
    flash_is 2 CERT-L1.00 flash-untouched-unsigned
    request_by_smi 2 request-signed
    boot 3 report
    flashed_at_start 3 signed-flashed-at-start
    flash_is 3 CERT-L2.00 flash-is-signed-image
    result_is 3 1 "" result-signed-flashed
    boot 4 request:UTIL/SIGNED3:/C
    identity_is 4 L2.00 identity-after-signed
    request_by_smi 4 request-lower-count
    boot 5 report
    result_is 5 2 "below the last flashed" refused-lower-count
    flash_is 5 CERT-L2.00 flash-untouched-lower-count
    ;;
  *) echo "unknown flow $flow"; exit 1 ;;
esac

echo "reference-q35 $flow: $passed passed, $failed failed (logs: $out)"
((failed == 0))
