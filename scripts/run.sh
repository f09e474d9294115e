#!/usr/bin/env bash
# Installs what is missing, builds the client and starts it in its window.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/app -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build/app -j"$(nproc)" --target tamri
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "run: no display found; starting the client on a virtual X server (xvfb-run)" >&2
  exec xvfb-run -a build/app/client/tamri
fi
exec build/app/client/tamri
