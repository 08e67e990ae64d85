# The guest's part on the reference firmware's machine (reference-q35.sh), sourced by
# guest-init.sh for the role "reference". The machine boots several times; the kernel
# command line's trevlo.stage says what this boot does:
#
#   report     the running firmware's identity, the last flash result, then power off
#   request:DIR[:OPTIONS]
#              the same report, then the packaged tool C:\DIR\TREVLO.EXE with the opt-in
#              and OPTIONS (commas for spaces) asks for a flash through the SMI and
#              restarts the machine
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

reference_request() {
  dir=$1
  options=$(echo "$2" | tr ',' ' ')
  stamp reference_request
  expect reference-doctor 0 "a run would be allowed" trevlo-kit doctor
  cd "/mnt/c/$dir"
  dry=$(./TREVLO.EXE --allow-hardware --dry-run $options 2>&1)
  echo "$dry" | sed 's/^/  | dry-run: /'
  cd /
  echo "RESTARTING"
  # The run's SMIs lie between two marks in QEMU's log of SMM entries.
  trevlo-hostprobe port-write8 0xb3 0xa5 >/dev/null
  cd "/mnt/c/$dir"
  ./TREVLO.EXE --allow-hardware --verbose $options 2>&1
  status=$?
  cd /
  trevlo-hostprobe port-write8 0xb3 0x00 >/dev/null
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

stage=$(sed -n 's/.*trevlo\.stage=\([^ ]*\).*/\1/p' /proc/cmdline)
reference_drive
grep -q 'trevlo\.smicases=1' /proc/cmdline && reference_smi_cases
reference_report
case $stage in
  request:*)
    rest=${stage#request:}
    reference_request "$(echo "$rest" | cut -d: -f1)" "$(echo "$rest" | cut -s -d: -f2)"
    ;;
esac
