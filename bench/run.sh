#!/usr/bin/env bash
# Runs the benchmarks side by side under Xvfb and prints each figure with
# its ratio, client against baseline, measured in the same run. Nothing is
# asserted: the figures are for reading.
#
#   bench/run.sh [--short] [--build DIR]
#
# --short: 3 start-ups and 200 calls instead of 10 and 1,000 (CI uses it).
# --build: a build directory with the shell (default build/bench, configured
#          and built here when the programs are missing).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

short=0
build=build/bench
while (($#)); do
  case $1 in
    --short) short=1 ;;
    --build) build=$2; shift ;;
    *) echo "usage: bench/run.sh [--short] [--build DIR]" >&2; exit 2 ;;
  esac
  shift
done

if [[ -z ${DISPLAY:-} ]]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$0" "$@" \
    $( ((short)) && echo --short) --build "$build"
fi

if ((short)); then starts=3 calls=200 rounds=50; else starts=10 calls=1000 rounds=200; fi

bin=$build/bench
if [[ ! -x $bin/baseline || ! -x $bin/bench_client || ! -x $bin/bench_assets || ! -x $build/client/tamri ]]; then
  # Another build directory keeps its own settings; only ours is configured here.
  if [[ ! -f $build/CMakeCache.txt ]]; then
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  cmake --build "$build" -j"${TAMRI_BUILD_JOBS:-4}" --target baseline bench_client bench_assets tamri
fi

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
results=$out/results

# One probe run with a fresh HOME (WebKit and the client write under it).
probe() {
  local name=$1 mode=$2 home
  home=$(mktemp -d "$out/home.XXXXXX")
  HOME=$home TAMRI_BENCH_CALLS=$calls TAMRI_BENCH_T0=$(date +%s%N) \
    timeout 120 "$bin/$name" "$mode" 2>"$out/$name.$mode.err" | grep -E '^[a-z_]+\.[a-z_0-9]+=' >>"$results" || {
    echo "bench: $name $mode failed:" >&2
    tail -20 "$out/$name.$mode.err" >&2
    return 1
  }
  # Let the web processes of the previous run leave before the next starts.
  sleep 1
}

get() { grep -E "^$1=" "$results" | tail -1 | cut -d= -f2; }
median() { sort -g | awk '{v[NR]=$1} END {if (NR) print (NR%2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2)}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (b+0 == 0) print "n/a"; else printf "%.2f", a/b}'; }

: >"$results"
for ((i = 0; i < starts; i++)); do
  probe baseline startup
  probe bench_client startup
done
probe baseline full
probe bench_client full
"$bin/bench_assets" "$rounds" >>"$results"

start_client=$(grep '^client.first_message_ms=' "$results" | cut -d= -f2 | median)
start_base=$(grep '^baseline.first_message_ms=' "$results" | cut -d= -f2 | median)

stripped() {
  local copy=$out/stripped
  strip -o "$copy" "$1" && stat -c %s "$copy"
}
exe_client=$(stat -c %s "$build/client/tamri")
exe_base=$(stat -c %s "$bin/baseline")
exe_client_s=$(stripped "$build/client/tamri")
exe_base_s=$(stripped "$bin/baseline")

row() { printf '%-58s %14s %14s %8s\n' "$@"; }
echo
echo "Benchmarks ($( ((short)) && echo short || echo full) mode; $(nproc) cores; $starts start-ups, $calls calls each)"
row "figure" "client" "baseline" "ratio"
row "1 start-up to first command, median ms" "$start_client" "$start_base" "$(ratio "$start_client" "$start_base")"
row "2 resident memory of the process tree, kB" "$(get client.rss_kb)" "$(get baseline.rss_kb)" \
  "$(ratio "$(get client.rss_kb)" "$(get baseline.rss_kb)")"
row "3 sync round trip (get_model), median us" "$(get client.sync_median_us)" "$(get baseline.sync_median_us)" \
  "$(ratio "$(get client.sync_median_us)" "$(get baseline.sync_median_us)")"
row "3 sync round trip (get_model), p99 us" "$(get client.sync_p99_us)" "$(get baseline.sync_p99_us)" \
  "$(ratio "$(get client.sync_p99_us)" "$(get baseline.sync_p99_us)")"
row "3 async round trip, no I/O (redeem, no code), median us" "$(get client.async_median_us)" \
  "$(get baseline.sync_median_us)" "$(ratio "$(get client.async_median_us)" "$(get baseline.sync_median_us)")"
row "3 async round trip, no I/O (redeem, no code), p99 us" "$(get client.async_p99_us)" \
  "$(get baseline.sync_p99_us)" "$(ratio "$(get client.async_p99_us)" "$(get baseline.sync_p99_us)")"
echo
row "figure" "loaded" "idle" "ratio"
row "4 sync round trip with 50 async calls waiting, median us" "$(get client.loaded_sync_median_us)" \
  "$(get client.idle_sync_median_us)" "$(ratio "$(get client.loaded_sync_median_us)" "$(get client.idle_sync_median_us)")"
row "4 sync round trip with 50 async calls waiting, p99 us" "$(get client.loaded_sync_p99_us)" \
  "$(get client.idle_sync_p99_us)" "$(ratio "$(get client.loaded_sync_p99_us)" "$(get client.idle_sync_p99_us)")"
echo
row "figure" "client" "against" "ratio"
row "5 bundle requests per second, scheme (vs baseline)" "$(get client.bundle_rps)" "$(get baseline.bundle_rps)" \
  "$(ratio "$(get client.bundle_rps)" "$(get baseline.bundle_rps)")"
row "5 bundle decompress vs copy of plain bytes, us" "$(get assets.decompress_us)" "$(get assets.copy_us)" \
  "$(ratio "$(get assets.decompress_us)" "$(get assets.copy_us)")"
row "6 executable bytes (vs baseline)" "$exe_client" "$exe_base" "$(ratio "$exe_client" "$exe_base")"
row "6 executable bytes, stripped (vs baseline)" "$exe_client_s" "$exe_base_s" "$(ratio "$exe_client_s" "$exe_base_s")"
row "6 page files stored vs plain, bytes" "$(get assets.stored_bytes)" "$(get assets.plain_bytes)" \
  "$(ratio "$(get assets.stored_bytes)" "$(get assets.plain_bytes)")"
