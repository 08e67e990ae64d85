#!/usr/bin/env bash
# Runs the libFuzzer targets under AddressSanitizer and UndefinedBehaviorSanitizer.
#
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]
#
# Installs clang and libclang-rt when they are missing (scripts/install-deps.sh), builds the
# targets with clang in their own build folder, then runs each target for the given
# time (default 600 s) on a fresh copy of its seed corpus from fuzz/corpus/, with its
# dictionary when it has one. Targets run side by side, TREVLO_FUZZ_JOBS at a time (default 4).
# Prints each target's executions per second and the coverage (cov) and features (ft) it
# reached, and fails when any target finds a crash, a leak, a timeout or runs out of memory.
# Nothing is written into the repository's corpus: the grown corpora, logs and any finding
# (crash-*, leak-*, timeout-*, oom-*) stay under TREVLO_FUZZ_OUT (default fuzz-out/).
#
# Environment: TREVLO_FUZZ_BUILD_DIR (default build/fuzz), TREVLO_FUZZ_OUT,
# TREVLO_FUZZ_JOBS, TREVLO_FUZZ_ARGS (further libFuzzer options for every target).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

seconds="${1:-600}"
if [[ $# -gt 0 ]]; then shift; fi
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || ((seconds == 0)); then
  echo "usage: scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]" >&2
  exit 2
fi

build="${TREVLO_FUZZ_BUILD_DIR:-$root/build/fuzz}"
out="${TREVLO_FUZZ_OUT:-$root/fuzz-out}"
jobs="${TREVLO_FUZZ_JOBS:-4}"

if (($# > 0)); then
  targets=("$@")
else
  targets=()
  for source in fuzz/targets/fuzz_*.cpp; do
    targets+=("$(basename "$source" .cpp)")
  done
fi
for t in "${targets[@]}"; do
  if [[ ! -f "fuzz/targets/$t.cpp" ]]; then
    echo "scripts/fuzz.sh: no fuzz target $t (fuzz/targets/$t.cpp)" >&2
    exit 2
  fi
done

TREVLO_WITH_FUZZ=1 scripts/install-deps.sh
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTREVLO_FUZZ=ON -DTREVLO_SANITIZE=ON -DTREVLO_TESTS=OFF -DTREVLO_BENCH=OFF >/dev/null
cmake --build "$build" --target "${targets[@]}"

# A name in the coverage ignore list that no function has any more (after a move to another
# namespace, say) leaves that function traced again and silently costs the runs their speed:
# with every target built, each pattern must name a function of at least one.
if (($# == 0)); then
  symbols="$(for t in "${targets[@]}"; do nm "$build/fuzz/$t"; done | awk '{print $NF}' | sort -u)"
  while read -r pattern; do
    regex="^${pattern//\*/.*}\$"
    if ! grep -q -- "$regex" <<<"$symbols"; then
      echo "scripts/fuzz.sh: fuzz/coverage-ignore.txt names no function of the targets: fun:$pattern" >&2
      exit 1
    fi
  done < <(sed -n 's/^fun://p' fuzz/coverage-ignore.txt)
fi

# Each target in its own folder: the corpus copy it grows, its findings, its log, and the
# temporary directory for the readers that take a file name.
run_target() {
  local t="$1" work="$out/$1"
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/findings" "$work/tmp"
  if [[ -d "fuzz/corpus/$t" ]]; then
    cp -R "fuzz/corpus/$t/." "$work/corpus/"
  fi
  local options=(-max_total_time="$seconds" -print_final_stats=1 -timeout=60 -rss_limit_mb=4096
                 -artifact_prefix="$work/findings/")
  if [[ -f "fuzz/$t.dict" ]]; then
    options+=(-dict="fuzz/$t.dict")
  fi
  # shellcheck disable=SC2086  # TREVLO_FUZZ_ARGS is a list of options
  TMPDIR="$work/tmp" ASAN_OPTIONS="detect_leaks=1:${ASAN_OPTIONS:-}" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}" \
    "$build/fuzz/$t" "${options[@]}" ${TREVLO_FUZZ_ARGS:-} "$work/corpus" >"$work/log" 2>&1 &&
    echo 0 >"$work/status" || echo $? >"$work/status"
}

echo "fuzzing ${#targets[@]} target(s) for ${seconds} s each, ${jobs} at a time; output in $out"
running=0
for t in "${targets[@]}"; do
  run_target "$t" &
  running=$((running + 1))
  if ((running >= jobs)); then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

failed=0
printf '%-24s %10s %8s %8s  %s\n' target exec/s cov ft result
for t in "${targets[@]}"; do
  work="$out/$t"
  status="$(cat "$work/status" 2>/dev/null || echo '?')"
  execs="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/log" | tail -n 1)"
  last="$(grep -E '^#[0-9]+.*cov: [0-9]+ ft: [0-9]+' "$work/log" | tail -n 1 || true)"
  cov="$(sed -n 's/.*cov: \([0-9]*\).*/\1/p' <<<"$last")"
  ft="$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")"
  findings="$(find "$work/findings" -type f | wc -l)"
  result=ok
  if [[ "$status" != 0 || "$findings" != 0 ]]; then
    result="FAILED (exit $status, $findings finding(s) in $work/findings; log $work/log)"
    failed=1
  fi
  printf '%-24s %10s %8s %8s  %s\n' "$t" "${execs:--}" "${cov:--}" "${ft:--}" "$result"
done
if ((failed)); then
  for t in "${targets[@]}"; do
    if [[ "$(cat "$out/$t/status" 2>/dev/null)" != 0 ]]; then
      echo "---- $t: the end of $out/$t/log"
      grep -v '^"' "$out/$t/log" | tail -n 40
    fi
  done
  exit 1
fi
