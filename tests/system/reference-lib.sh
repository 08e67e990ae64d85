# What the reference firmware's scripts (reference-q35.sh, reference-startup.sh) share beside
# lib.sh: the verdict lines, the capsule result in the variable store's walk
# (variable-store.awk, store_live) and the check that the preparation left the machine.

passed=0 failed=0
verdict() {  # CHECK STATUS DETAIL
  printf '  %-34s %-4s %s\n' "$1" "$2" "$3"
  case $2 in
    PASS) passed=$((passed + 1)) ;;
    *) failed=$((failed + 1)) ;;
  esac
}

report_guid=468cb639fbf71b44b6ec16b0f69821f3  # EFI_CAPSULE_REPORT_GUID as stored
state_guid=a2d7418e035c6e4b9f182a77c40be539   # the flasher's TrevloFlashState
ascii_of_hex() { printf '%b' "$(sed 's/../\\x&/g' <<<"$1")" | tr -d '\0'; }

# capsule_result VARS_TXT: the entry CapsuleLast names, into result_name, result_data (hex,
# empty when there is none), result_status (CapsuleStatus, hex as stored) and result_trailer
# (the project's trailer behind EFI_CAPSULE_RESULT_VARIABLE_HEADER's 48 bytes, hex).
capsule_result() {
  local last
  last=$(store_live "$1" CapsuleLast $report_guid)
  result_name=$(ascii_of_hex "$(sed 's/\(..\)00/\1/g' <<<"$last")")
  result_data=$(store_live "$1" "$result_name" $report_guid)
  result_status=${result_data:80:16}
  result_trailer=${result_data:96}
}

# reference_ready WORK FILE...: QEMU and its tools are there (require_system_tools), and the
# preparation left the reference firmware and each FILE (else 1, or 77 when it skipped the
# reference machine for want of its build tools).
reference_ready() {
  local work=$1 file
  shift
  require_system_tools
  for file in "$work/reference/firmware/done" "$@"; do
    if [[ ! -e $file ]]; then
      [[ -z "${CI:-}" && -f $work/reference/skipped ]] && { cat "$work/reference/skipped"; exit 77; }
      echo "$file is missing: run prepare.sh first"
      exit 1
    fi
  done
}
