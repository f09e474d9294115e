#!/usr/bin/env bash
# The hardening half of the test command: the native tests under ASan+UBSan,
# the concurrency tests under TSan, every fuzz target for a short bounded time
# on its seed corpus, and the benchmarks in their short mode.
#
#   scripts/test-hardening.sh [main build dir]
#
# TAMRI_FUZZ_SECONDS (default 20) bounds each fuzz target's run;
# TAMRI_HARDEN_SKIP may list steps to leave out: asan tsan fuzz bench.
# Parallel jobs follow the cores this run may use (TAMRI_JOBS, else the
# affinity mask and the cgroup CPU quota), so a 2-core machine runs 2 at a time.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
main_build=${1:-}
source scripts/cores.sh
jobs=${TAMRI_JOBS:-$(cores)}
build_jobs=${TAMRI_BUILD_JOBS:-$jobs}
fuzz_seconds=${TAMRI_FUZZ_SECONDS:-20}
skip=" ${TAMRI_HARDEN_SKIP:-} "
status=0

started=$SECONDS
step() { printf '\n== %s (at %d s)\n' "$*" $((SECONDS - started)); }
wanted() { [[ $skip != *" $1 "* ]]; }

# These builds embed a page without building one: the main build's own, or
# else one built here into build/page/dist for them alone.
if [[ -n $main_build && -f $main_build/dist/index.html ]]; then
  page_dist=$(cd "$main_build/dist" && pwd)
else
  page_dist=$root/build/page/dist
  (cd web && TAMRI_DIST_DIR="$page_dist" npx vite build >/dev/null)
fi
common=(-DTAMRI_BUILD_PAGE=OFF -DTAMRI_BUILD_SHELL=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DTAMRI_DIST_DIR=$page_dist")
# The sanitizer builds treat warnings as errors, as the test build does:
# instrumented code is inlined differently and warns where the other did not.
sanitized=("${common[@]}" -DTAMRI_WERROR=ON)

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

if wanted asan; then
  step "native tests under AddressSanitizer + UndefinedBehaviorSanitizer (build/asan)"
  cmake -S . -B build/asan "${sanitized[@]}" -DTAMRI_SANITIZE=address,undefined >/dev/null
  cmake --build build/asan -j"$build_jobs"
  (cd build/asan && ctest -L native --output-on-failure -j"$jobs" --timeout 600) || status=1
fi

if wanted tsan; then
  step "concurrency tests under ThreadSanitizer (build/tsan)"
  cmake -S . -B build/tsan "${sanitized[@]}" -DTAMRI_SANITIZE=thread >/dev/null
  pattern='Concurren|Thread|Parallel'
  # Only the test programs that hold such tests: the rest would be built
  # under TSan for nothing (a large share of this step on a small machine).
  mapfile -t tsan_targets < <(grep -lE "$pattern" client/tests/*_test.cpp | xargs -r -n1 basename | sed 's/\.cpp$//')
  cmake --build build/tsan -j"$build_jobs" ${tsan_targets[@]+--target "${tsan_targets[@]}"}
  (
    cd build/tsan
    echo "tests matching /$pattern/:"
    ctest -N -R "$pattern" | grep -E '^ *Test +#' || echo "  (none)"
    # The fake gateway's HTTP library is Debian's uninstrumented build: TSan
    # cannot see its locking and reports its inner hand-offs. Our code stays
    # fully checked; only frames inside that library are excused.
    echo "race:libcpp-httplib.so" >tsan.supp
    # TSan needs its fixed memory layout; without ASLR it works on any kernel.
    # Each of these tests runs tens of threads or several processes, several
    # times slower under TSan, against the product's fixed 20 s timeout:
    # half the cores' worth of them at a time.
    TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tsan.supp} \
      setarch "$(uname -m)" -R ctest -R "$pattern" --no-tests=ignore --output-on-failure -j"$(((jobs + 1) / 2))" --timeout 600
  ) || status=1
fi

if wanted fuzz; then
  step "fuzz targets, ${fuzz_seconds}s each (build/fuzz)"
  CC=clang CXX=clang++ cmake -S . -B build/fuzz "${common[@]}" -DBUILD_TESTING=OFF -DTAMRI_FUZZ=ON \
    -DTAMRI_SANITIZE=address,undefined \
    -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
  cmake --build build/fuzz -j"$build_jobs" --target fuzz_all
  work=build/fuzz/runs
  rm -rf "$work"
  mkdir -p "$work"
  mapfile -t listed < build/fuzz/fuzz/targets.txt
  # Each target runs once, in a folder of its own: two runs of one name would
  # share its log and rc, and the last to finish would speak for both.
  targets=()
  declare -A seen=() max_len=()
  for line in "${listed[@]}"; do
    read -r t len rest <<<"$line" || true
    [[ -n $t ]] || continue
    if [[ -v seen[$t] ]]; then
      echo "fuzz: $t is listed twice in build/fuzz/fuzz/targets.txt"
      status=1
      continue
    fi
    seen[$t]=1
    # -max_len: libFuzzer's default 4,096 bytes never reaches the nesting
    # that once overflowed a stack, and cuts longer seeds to that length.
    if ! [[ $len =~ ^[1-9][0-9]*$ && -z $rest ]]; then
      echo "fuzz: $t has no valid max_len in build/fuzz/fuzz/targets.txt (\"$line\")"
      status=1
      continue
    fi
    max_len[$t]=$len
    targets+=("$t")
  done
  if ((${#targets[@]} == 0)); then
    echo "fuzz: build/fuzz/fuzz/targets.txt lists no target"
    status=1
  fi
  ran=()
  for t in "${targets[@]}"; do
    mkdir -p "$work/$t/corpus" "fuzz/corpus/$t"
    # New inputs go to a scratch corpus; the committed seeds stay as they are.
    (
      cd "$work/$t"
      rc=0
      "$root/build/fuzz/fuzz/$t" -max_total_time="$fuzz_seconds" -max_len="${max_len[$t]}" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 corpus "$root/fuzz/corpus/$t" >log 2>&1 || rc=$?
      echo "$rc" >rc
    ) &
    ran+=("$t")
    # Half the cores (at least one): the targets' own threads and the
    # sanitizers' bookkeeping take the rest.
    while (( $(jobs -rp | wc -l) >= (jobs + 1) / 2 )); do wait -n || true; done
  done
  wait
  for t in "${ran[@]}"; do
    if [[ $(cat "$work/$t/rc" 2>/dev/null) == 0 ]]; then
      runs=$(grep -Eo 'stat::number_of_executed_units: *[0-9]+' "$work/$t/log" | grep -Eo '[0-9]+$' || echo '?')
      echo "fuzz $t: ok ($runs runs)"
    else
      echo "fuzz $t: FAILED, log and crash input under $work/$t:"
      tail -40 "$work/$t/log"
      status=1
    fi
  done
fi

if wanted bench && [[ -x bench/run.sh ]]; then
  step "benchmarks, short mode (figures for reading; fails only when a program or a probe call does)"
  # bench/run.sh starts its own display (Xvfb -displayfd).
  bench/run.sh --short ${main_build:+--build "$main_build"} || status=1
fi

step "done, status $status"
exit $status
