#!/usr/bin/env bash
# The stripped client's size under each Release flag set the build offers,
# every variant embedding the same built page. Prints one row per variant
# and its size over the shipped build's (-Os). Builds four Release trees:
# minutes, not seconds; not part of the test command.
#
#   bench/sizes.sh [DIST_DIR]   (default: build/test/dist, built if missing)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
dist=${1:-$root/build/test/dist}
if [[ ! -f $dist/index.html ]]; then
  dist=$root/build/sizes/dist
  (cd web && TAMRI_DIST_DIR="$dist" npx vite build >/dev/null)
fi
jobs=${TAMRI_BUILD_JOBS:-$(nproc)}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# name|cache options
variants=(
  "plain -O3 (TAMRI_RELEASE_SIZE=OFF)|-DTAMRI_RELEASE_SIZE=OFF"
  "-O2, LTO, section GC|-DTAMRI_RELEASE_OPT=-O2"
  "-Os, LTO, section GC (shipped)|-DTAMRI_RELEASE_OPT=-Os"
  "-Oz, LTO, section GC|-DTAMRI_RELEASE_OPT=-Oz"
)
declare -A size
for v in "${variants[@]}"; do
  name=${v%%|*} opts=${v#*|}
  dir=$root/build/sizes/$(echo "$opts" | tr -c 'A-Za-z0-9\n' _)
  # shellcheck disable=SC2086 # one option per variant, no spaces
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DTAMRI_BUILD_PAGE=OFF \
    "-DTAMRI_DIST_DIR=$dist" $opts >/dev/null
  # GCC 12 at -Os with LTO prints false -Wrestrict warnings: shown only on failure.
  cmake --build "$dir" -j"$jobs" --target tamri >"$out/build.log" 2>&1 || { tail -40 "$out/build.log" >&2; exit 1; }
  strip -o "$out/tamri" "$dir/client/tamri"
  size[$name]=$(stat -c %s "$out/tamri")
done

shipped=${size["-Os, LTO, section GC (shipped)"]}
echo "Stripped client, same page: $(git rev-parse --short HEAD), $(date -u +%Y-%m-%d), $(gcc --version | head -1)"
printf '%-40s %12s %8s\n' "Release flags" "bytes" "/ -Os"
for v in "${variants[@]}"; do
  name=${v%%|*}
  printf '%-40s %12s %8s\n' "$name" "${size[$name]}" "$(awk -v a="${size[$name]}" -v b="$shipped" 'BEGIN {printf "%.2f", a / b}')"
done
