# The guest's part on the reference firmware's machine (reference-q35.sh), sourced by
# guest-init.sh for the role "reference". The machine boots several times; the kernel
# command line's trevlo.stage says what this boot does:
#
#   report     the running firmware's identity, the last flash result, then power off
#   request:DIR[:OPTIONS]
#              the same report, then doctor, the dry run and the packaged tool
#              C:\DIR\TREVLO.EXE with the opt-in and OPTIONS (commas for spaces), which asks
#              for a flash through the SMI and restarts the machine
#
# trevlo.smicases=1 adds call cases laid out by hand; trevlo.cpus=2 the good ones from each
# of two processors.
#
# The firmware area, the ACPI tables and the SMI are the firmware's: nothing is placed here.

# The drive C: the FAT disk the host made (a virtio disk), which the firmware reads too.
reference_drive() {
  stamp reference_drive
  for module in virtio_ring virtio virtio_pci_modern_dev virtio_pci_legacy_dev virtio_pci \
    virtio_blk fat vfat nls_cp437 nls_ascii efivarfs; do
    modprobe $module
  done
  mount -t efivarfs efivarfs /sys/firmware/efi/efivars
  i=0
  while [ ! -b /dev/vda ] && [ $i -lt 50 ]; do
    sleep 0.1
    i=$((i + 1))
  done
  mount -t vfat /dev/vda /mnt/c || echo "  | no FAT disk at /dev/vda"
}

# What the host reads back: "IDENTITY <version>" and the capsule results as hex.
reference_report() {
  stamp reference_report
  out=$(trevlo-kit identity 2>&1)
  echo "$out" | sed 's/^/  | /'
  version=$(echo "$out" | sed -n 's/^ *[Vv]ersion[^:]*: *\([^ ]*\).*/\1/p' | head -1)
  echo "IDENTITY ${version:-none}"
  # The result variables as the kernel gives them (4 bytes of attributes first).
  for name in CapsuleLast Capsule0000 Capsule0001 Capsule0002 Capsule0003; do
    file=/sys/firmware/efi/efivars/$name-39b68c46-f7fb-441b-b6ec-16b0f69821f3
    [ -f "$file" ] && echo "EFIVAR $name $(od -An -v -tx1 "$file" | tr -d ' \n')"
  done
  if trevlo-kit result --help >/dev/null 2>&1; then
    trevlo-kit result 2>&1 | sed 's/^/  | result: /'
  fi
}

# doctor, the dry run and the real run (agreement in guest-init.sh); the real run stores its
# request through the SMI and restarts the machine.
reference_request() {
  dir=$1
  options=$(echo "$2" | tr ',' ' ')
  stamp reference_request
  # shellcheck disable=SC2086 # the options are words
  agreement smi "$dir" --verbose $options
  result reference-request FAIL "the tool came back with status $status instead of restarting"
}

# A few of the call cases (tests/edk2) against the firmware's real SMM handler, with call
# blocks laid out by hand: good calls, a refusal of each kind, and pointers into SMRAM
# (the firmware reports its TSEG at 0x1F000000 with 512 MiB; the host checks that).
reference_smi_cases() {
  stamp reference_smi_cases
  for case in set get delete missing function2 moved "name-at 0x1f000100" "data-at 0x1f000100"; do
    trevlo-hostprobe smi-case $case 2>&1
  done
}

# The good call cases and a refused one from each processor in turn, pinned to it (on the
# machine with two): the firmware's handler must find its caller, whichever raised the SMI.
# What follows in the boot (doctor, the dry run, the request) runs on the second.
reference_calls_on_each_cpu() {
  stamp reference_calls_on_each_cpu
  echo "CPUS online $(cat /sys/devices/system/cpu/online)"
  for cpu in 0 1; do
    for case in set get delete missing; do
      # shellcheck disable=SC2016 # expanded by the pinned shell
      echo "CPU $cpu $(taskset $((1 << cpu)) sh -c 'printf "on %s " "$(sed -n "s/^Cpus_allowed_list:[[:space:]]*//p" /proc/self/status)"
        exec trevlo-hostprobe smi-case "$0" 2>&1' "$case")"
    done
  done
  pin="taskset 2"
}

stage=$(sed -n 's/.*trevlo\.stage=\([^ ]*\).*/\1/p' /proc/cmdline)
reference_drive
grep -q 'trevlo\.smicases=1' /proc/cmdline && reference_smi_cases
grep -q 'trevlo\.cpus=2' /proc/cmdline && reference_calls_on_each_cpu
reference_report
case $stage in
  request:*)
    rest=${stage#request:}
    reference_request "$(echo "$rest" | cut -d: -f1)" "$(echo "$rest" | cut -s -d: -f2)"
    ;;
esac
