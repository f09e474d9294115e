#!/usr/bin/env bash
# Installs what is missing, checks the layering and the formatting, builds
# everything (warnings as errors), checks that the compiler read every header,
# and runs every test suite: native (GoogleTest), page (Vitest), browser
# (Chromium), real-window (Xvfb), then the sanitizer, fuzzing and short
# benchmark runs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/check-structure.sh
bash scripts/check-format.sh

source scripts/cores.sh
jobs=${TAMRI_JOBS:-$(cores)}
export TAMRI_JOBS=$jobs
echo "test: $jobs parallel jobs"
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMRI_WERROR=ON >/dev/null
cmake --build build/test -j"$jobs"
bash scripts/check-headers.sh build/test
(cd build/test && ctest --output-on-failure -j"$jobs" --timeout 900)

bash scripts/test-hardening.sh build/test
