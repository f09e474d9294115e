#!/usr/bin/env bash
# Installs what is missing, builds the client (Release), installs it stripped
# under build/app/install and starts it in its window.
#
#   scripts/run.sh [NAME=VALUE ...]
#
# Each NAME=VALUE sets one of client/settings.json's settings for build/app,
# e.g. api_base_url=https://gw.example.com; a value given once stays in
# build/app's cache for later runs. TAMRI_JOBS bounds the parallel build jobs.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t names < <(sed -n 's/^[[:space:]]*"\([a-z_]*\)"[[:space:]]*:.*/\1/p' client/settings.json)
usage() {
  echo "usage: bash scripts/run.sh [NAME=VALUE ...], NAME one of: ${names[*]}" >&2
  exit 2
}
defs=()
for arg in "$@"; do
  [[ $arg == *=* ]] || usage
  name=${arg%%=*}
  [[ " ${names[*]} " == *" $name "* ]] || usage
  defs+=("-D$name=${arg#*=}")
done

bash scripts/install-deps.sh
source scripts/cores.sh
cmake -S . -B build/app -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF ${defs[@]+"${defs[@]}"} >/dev/null
cmake --build build/app -j"${TAMRI_JOBS:-$(cores)}" --target tamri
cmake --install build/app --prefix build/app/install --strip >/dev/null
app=build/app/install/bin/tamri
echo "run: the gateway is $(sed -n 's/^api_base_url:STRING=//p' build/app/CMakeCache.txt)" >&2
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "run: no display found; starting the client on a virtual X server (xvfb-run)" >&2
  exec xvfb-run -a "$app"
fi
exec "$app"
