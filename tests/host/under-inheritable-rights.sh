#!/usr/bin/env bash
# Runs the hardware guard's test of the programs the tests start under a parent that leaves
# CAP_SYS_RAWIO and CAP_SYS_BOOT inheritable and ambient, as a container's manager may
# (systemd-nspawn leaves its inheritable set full): a root child must still hold neither.
#
#   under-inheritable-rights.sh TEST_HOST
set -euo pipefail
test_host=$1
rights=cap_sys_rawio,cap_sys_boot
if ! command -v capsh >/dev/null; then
  [[ -n ${CI:-} ]] && { echo "capsh is missing under CI (libcap2-bin)"; exit 1; }
  echo "capsh is missing (scripts/install-deps.sh installs libcap2-bin): skipped"
  exit 77
fi
if ! capsh --inh=$rights --addamb=$rights -- -c true 2>/dev/null; then
  echo "this user cannot make $rights inheritable: skipped"
  exit 77
fi
# The parent's sets are checked first: a parent without them would prove nothing.
exec capsh --inh=$rights --addamb=$rights -- -c '
  for set in CapInh CapAmb; do
    value=$(sed -n "s/^$set:[[:space:]]*//p" /proc/self/status)
    (((0x$value & 0x420000) == 0x420000)) || { echo "the parent'\''s $set is $value"; exit 1; }
  done
  # A filter that matches no test passes too: the one test must have run and passed.
  out=$("$0" --gtest_filter="HardwareGuardTest.Programs*") || { echo "$out"; exit 1; }
  echo "$out"
  grep -q "^\[  PASSED  \] 1 test\.$" <<<"$out" || { echo "the guard test did not run"; exit 1; }' "$test_host"
