#!/usr/bin/env bash
# Installs what is missing, builds the client (Release), installs it stripped
# under build/app/install and starts it in its window.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/app -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build/app -j"$(nproc)" --target tamri
cmake --install build/app --prefix build/app/install --strip >/dev/null
app=build/app/install/bin/tamri
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "run: no display found; starting the client on a virtual X server (xvfb-run)" >&2
  exec xvfb-run -a "$app"
fi
exec "$app"
