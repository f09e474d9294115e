#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test suite:
# native (GoogleTest), page (Vitest), browser (Chromium), real-window (Xvfb),
# then the sanitizer, fuzzing and short benchmark runs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

# The cores this run may use: its affinity mask (taskset, nproc) and a
# cgroup CPU quota, whichever is smaller.
cores() {
  local n q p
  n=$(nproc)
  if read -r q p 2>/dev/null </sys/fs/cgroup/cpu.max && [[ $q =~ ^[0-9]+$ && $p =~ ^[0-9]+$ ]] && ((p > 0)); then
    q=$(((q + p - 1) / p))
    ((q >= 1 && q < n)) && n=$q
  fi
  echo "$n"
}
jobs=${TAMRI_JOBS:-$(cores)}
export TAMRI_JOBS=$jobs
echo "test: $jobs parallel jobs"
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/test -j"$jobs"
(cd build/test && ctest --output-on-failure -j"$jobs" --timeout 900)

if [[ -f scripts/test-hardening.sh ]]; then
  bash scripts/test-hardening.sh build/test
fi
