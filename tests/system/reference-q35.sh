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
#   smp2      two processors and no instruction counting: call cases made from each of them
#             and the tool's request from the second reach the firmware's handler, which must
#             find its caller among both; the request is stored
# Exits 0 when every check passed, 1 otherwise, 77 when QEMU is not installed outside CI.
set -uo pipefail
flow=$1
work=$(realpath -m -- "$2")  # absolute: some steps run in other folders
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"
. "$here/reference-lib.sh"

reference_ready "$work" "$work/reference/disk.img"
firmware=$work/reference/firmware

out=$work/machines/reference-q35-$flow
rm -rf "$out"
mkdir -p "$out"
cp "$work/reference/disk.img" "$out/disk.img"
cp "$firmware/VARS.fd" "$out/vars.fd"

# The flows' machine counts instructions on one processor (the SMI then comes right after
# the OUT; with more processors and instruction counting Linux does not boot in time); smp2
# runs two without counting.
rtc=$(rtc_base reference-q35)
processors=(-smp 1 -icount shift=auto)
[[ $flow == smp2 ]] && processors=(-smp 2)

# boot N STAGE [APPEND]: one start of the machine, up to its power-off or restart
# (-no-reboot); APPEND goes on the kernel command line too. QEMU's log of SMM entries is
# smm-N.log (boot_machine in lib.sh).
boot() {
  local n=$1 stage=$2 extra=${3:-}
  boot_machine "$work" "$out" "-$n" 1 \
    "console=ttyS0 quiet panic=-1 iomem=relaxed trevlo.role=reference trevlo.stage=$stage $extra" \
    "${processors[@]}" -machine q35,smm=on -global driver=cfi.pflash01,property=secure,value=on \
    -global ICH9-LPC.disable_s3=1 -rtc "base=$rtc" \
    -drive "if=pflash,format=raw,unit=0,file=$out/code.fd" \
    -drive "if=pflash,format=raw,unit=1,file=$out/vars.fd" \
    -drive "if=none,id=c,format=raw,file=$out/disk.img" -device virtio-blk-pci,drive=c
  printf 'boot %d (%s): QEMU ran %d.%03d s (exit %d)\n' "$n" "$stage" $((BOOT_MS / 1000)) \
    $((BOOT_MS % 1000)) "$BOOT_STATUS"
  hex_of_file "$out/vars.fd" | awk -f "$here/variable-store.awk" >"$out/vars-$n.txt"
}

# result_is N OUTCOME WORDS CHECK: the firmware's start of boot N deleted the request, and
# the store after boot N holds a CapsuleLast naming a result of OUTCOME (1 flashed, 2 refused)
# whose reason holds WORDS; no flash request is left unless the guest made a new one.
result_is() {
  local n=$1 outcome=$2 words=$3 check=$4 name data trailer reason status when at started
  if ! grep -qa 'Trevlo flasher: flash request deleted' "$out/firmware-$n.log"; then
    verdict "$check" FAIL "the firmware's start of boot $n did not delete the request"
    return
  fi
  if ! grep -q '^AGREE [a-z]* run-begin$' "$out/console-$n.log" &&
    [[ -n $(store_live "$out/vars-$n.txt" PelQvUtility "$REQUEST_GUID_HEX") ]]; then
    verdict "$check" FAIL "a flash request is still in the store after boot $n"
    return
  fi
  capsule_result "$out/vars-$n.txt"
  name=$result_name data=$result_data status=$result_status trailer=$result_trailer
  if [[ -z $data ]]; then
    verdict "$check" FAIL "no capsule result in the store after boot $n (CapsuleLast '${name}')"
    return
  fi
  reason=$(ascii_of_hex "${trailer:92}")
  # CapsuleProcessed, the firmware's clock at the flash: during boot N, whose clock started
  # at the machine's fixed date (each boot starts there again) and ran at most 240 s.
  when=$(printf '%04d-%02d-%02d %02d:%02d:%02d' $((16#${data:50:2}${data:48:2})) \
    $((16#${data:52:2})) $((16#${data:54:2})) $((16#${data:56:2})) $((16#${data:58:2})) \
    $((16#${data:60:2})))
  at=$(date -u -d "$when" +%s 2>/dev/null)
  started=$(date -u -d "${rtc/T/ }" +%s)
  if [[ ${trailer:0:16} != 5452564c52534c54 || ${trailer:20:2} != "0$outcome" ]]; then
    verdict "$check" FAIL "$name: trailer $trailer"
  elif [[ $words != "" && $reason != *"$words"* ]]; then
    verdict "$check" FAIL "$name: reason '$reason'"
  elif [[ $outcome == 1 && $status != 0000000000000000 ]]; then
    verdict "$check" FAIL "$name: CapsuleStatus $status for a flash"
  elif [[ -z $at ]] || ((at < started || at > started + 240)); then
    verdict "$check" FAIL "$name: processed at '$when', not during boot $n (its clock started at $rtc)"
  else
    verdict "$check" PASS "$name: $([[ $outcome == 1 ]] && echo flashed || echo "refused: $reason"), $(ascii_of_hex "${trailer:24:32}") -> $(ascii_of_hex "${trailer:56:32}"), at $when"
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
# entry with AL the command byte, EBX the call block and ESI its status field, as the tool
# reported them (with two processors each SMI enters SMM on both: one is the caller's).
request_by_smi() {
  local n=$1 reported entries
  reported=$(sed -n 's/.*SMI: OUT 0x\([0-9A-F]*\) to port 0x\([0-9A-F]*\) with EBX=0x\([0-9A-F]*\) ESI=0x\([0-9A-F]*\)$/\1 \2 \3 \4/p' \
    "$out/console-$n.log" | tr 'A-F' 'a-f' | awk '{ sub(/^0+/, "", $3); sub(/^0+/, "", $4); print }')
  entries=$(sed -n '/^MARK a5$/,/^MARK 00$/p' "$out/smm-$n.log" |
    awk '$1 == "SMM" { b = $4; s = $6; sub(/^0+/, "", b); sub(/^0+/, "", s); print substr($3, length($3) - 1), b, s }')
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

# The call cases of the call-case table (tests/edk2) the guest makes by hand, as
# `trevlo-hostprobe smi-case` prints them with the statuses the table gives them.
call_cases=("set status=0x0000" "get status=0x0000 size=4 data=c0ffee4200000000"
  "delete status=0x0000" "missing status=0x0e00" "function2 status=0x0300"
  "moved status=0x0200" "name-at status=0x0200" "data-at status=0x0200")

# cases_answered N CHECK COUNT PREFIX...: the guest of boot N printed, after each PREFIX, the
# first COUNT call cases with their statuses, and the cases' variable is gone from the store
# again; otherwise the failed verdict on CHECK, and false.
cases_answered() {
  local n=$1 check=$2 count=$3 prefix want missing=
  shift 3
  for prefix in "$@"; do
    for want in "${call_cases[@]:0:count}"; do
      grep -qxF "${prefix}SMICALL $want" "$out/console-$n.log" || missing+=" [$prefix$want]"
    done
  done
  if [[ -n $missing ]]; then
    verdict "$check" FAIL "not seen:$missing (see $out/console-$n.log)"
    return 1
  fi
  if awk '$1 == "VAR" && $3 == "3f" && $6 == "TrevloSmiCase"' "$out/vars-$n.txt" | grep -q .; then
    verdict "$check" FAIL "the cases' variable is still in the store"
    return 1
  fi
}

# smi_cases N CHECK: the guest of boot N made every call case (good calls, each refusal,
# pointers into the SMRAM the firmware reports at 0x1F000000) and got the table's statuses.
smi_cases() {
  if ! grep -qa 'Trevlo variable call: SMRAM 0x1F000000' "$out/firmware-$1.log"; then
    verdict "$2" FAIL "the firmware did not report SMRAM at 0x1F000000, where the cases point"
  elif cases_answered "$1" "$2" ${#call_cases[@]} ""; then
    verdict "$2" PASS "${#call_cases[@]} calls made by hand: good ones, each refusal, pointers into SMRAM"
  fi
}

# calls_on_each_cpu N CHECK: the guest of boot N ran on two processors and made the good call
# cases and a refused one from each of them, pinned to it: the firmware's handler answered
# each as the call-case table says, so it found its caller whichever processor raised the SMI.
calls_on_each_cpu() {
  if ! grep -qx 'CPUS online 0-1' "$out/console-$1.log"; then
    verdict "$2" FAIL "the guest did not run on two processors ($(grep -m1 '^CPUS' "$out/console-$1.log"))"
  elif cases_answered "$1" "$2" 4 "CPU 0 on 0 " "CPU 1 on 1 "; then
    verdict "$2" PASS "set, get, delete and a missing variable from CPU 0 and from CPU 1: each answered"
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

echo "reference-q35 $flow: $(cat "$work/kernel.txt" 2>/dev/null)"
case $flow in
  flash)
    cp "$firmware/L1.00.fd" "$out/code.fd"
    boot 1 request:UTIL:/C trevlo.smicases=1
    identity_is 1 L1.00 identity-before
    smi_cases 1 smi-call-cases
    request_by_smi 1 request-through-smi
    agreement_verdict doctor-dry-run-run-agree "$out/console-1.log" smi \
      "$(store_live "$out/vars-1.txt" PelQvUtility "$REQUEST_GUID_HEX")"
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
  smp2)
    cp "$firmware/L1.00.fd" "$out/code.fd"
    boot 1 request:UTIL:/C trevlo.cpus=2
    calls_on_each_cpu 1 calls-from-each-cpu
    request_by_smi 1 request-from-second-cpu
    agreement_verdict doctor-dry-run-run-agree "$out/console-1.log" smi \
      "$(store_live "$out/vars-1.txt" PelQvUtility "$REQUEST_GUID_HEX")"
    flash_is 1 L1.00 flash-untouched-by-request
    ;;
  *) echo "unknown flow $flow"; exit 1 ;;
esac

echo "reference-q35 $flow: $passed passed, $failed failed (logs: $out)"
((failed == 0))
