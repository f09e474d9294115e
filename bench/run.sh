#!/usr/bin/env bash
# Measures the client against bench/baseline side by side on a virtual X
# server of its own and prints every figure with its ratio and spread. The
# programs run interleaved, in alternating order, so that a busy machine
# weighs on both alike. The figures are for reading; the run fails only when
# a program fails (a call of the round-trip probes among them, or a loop
# that did not make its calls) or a figure is missing.
#
#   bench/run.sh [--short] [--build DIR]
#
# --short: 3 start-up rounds, 2 round-trip rounds of 200 calls and one
#          growth round of 1,000 calls, instead of 12 rounds, 6 rounds of
#          1,000 calls and 2 growth rounds of 100,000 calls (the test command
#          uses it).
# --build: take every program from this build directory as it is: a build
#          with the tests (e.g. build/test), since the round-trip probes use
#          the tests' fake gateway. Default: build/bench, a Release build like
#          scripts/run.sh's, configured and built here, the client installed
#          stripped as scripts/run.sh does.
# Build jobs: TAMRI_BUILD_JOBS, else TAMRI_JOBS, else the cores this run may use.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: bench/run.sh [--short] [--build DIR]" >&2
  echo "  DIR: a build with the tests, e.g. build/test; without --build, build/bench is made here" >&2
  exit 2
}
short=0
build=
while (($#)); do
  case $1 in
    --short) short=1 ;;
    --build) (($# > 1)) || usage; build=$2; shift ;;
    *) usage ;;
  esac
  shift
done

if ((short)); then
  rounds=3 trip_rounds=2 calls=200 settle_ms=1500 growth_rounds=1 growth_first=100 growth_last=1000
else
  rounds=12 trip_rounds=6 calls=1000 settle_ms=3000 growth_rounds=2 growth_first=1000 growth_last=100000
fi

targets=(tamri tamri_no_page baseline baseline_plain baseline_no_page baseline_probe bench_client bench_assets bench_watch)
source scripts/cores.sh
source bench/stats.sh
jobs=${TAMRI_BUILD_JOBS:-${TAMRI_JOBS:-$(cores)}}
if [[ -n $build ]]; then
  # Checked before anything is installed or built: a build without the tests
  # (scripts/run.sh's build/app) has no probes and never will.
  [[ -f $build/CMakeCache.txt ]] || { echo "bench: $build is not a CMake build directory" >&2; usage; }
  known=$(cmake --build "$build" --target help 2>/dev/null) || { echo "bench: cannot list the targets of $build" >&2; usage; }
  lacking=()
  for t in "${targets[@]}"; do
    grep -qE "(^|[ .])$t(:|\$)" <<<"$known" || lacking+=("$t")
  done
  if ((${#lacking[@]})); then
    echo "bench: $build has no target ${lacking[*]}; the round-trip probes need the tests' fake gateway," >&2
    echo "bench: which a build with -DBUILD_TESTING=OFF (scripts/run.sh's build/app) leaves out" >&2
    usage
  fi
fi

# What the README's commands install first; it changes nothing when all is there.
bash scripts/install-deps.sh
if [[ -z $build ]]; then
  build=build/bench
  # With the tests, whose fake gateway the round-trip probes answer from.
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >/dev/null
  cmake --build "$build" -j"$jobs" --target "${targets[@]}" >/dev/null
  cmake --install "$build" --prefix "$build/install" --strip >/dev/null
  client=$build/install/bin/tamri
else
  # Another build directory keeps its own settings; only missing programs are built.
  for t in "${targets[@]}"; do
    [[ -x $build/bench/$t || -x $build/client/$t ]] || { cmake --build "$build" -j"$jobs" --target "${targets[@]}" >/dev/null; break; }
  done
  client=$build/client/tamri
fi
bin=$build/bench
type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")

out=$(mktemp -d)
xvfb=
cleanup() {
  if [[ -n $xvfb ]]; then
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true  # its status is the signal's, not ours
  fi
  rm -rf "$out"
}
trap cleanup EXIT

# A display of our own, numbered by the server itself.
mkfifo "$out/displayfd"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$out/displayfd" 2>"$out/xvfb.log" &
xvfb=$!
read -r display <"$out/displayfd" || { echo "bench: Xvfb did not start:" >&2; cat "$out/xvfb.log" >&2; exit 1; }
export DISPLAY=:$display
unset WAYLAND_DISPLAY

# One run with a fresh HOME (WebKit and the client write under it); its
# key=value lines go to results as "NAME ROUND KEY VALUE".
results=$out/results
: >"$results"
# Every HOME holds a Codex configuration like the one the client writes, so
# that get_model (figures 3 and 6) reads and parses a real file.
codex_config='model_provider = "tamri"
model = "o3"
approval_policy = "on-request"

[model_providers.tamri]
name = "Tamri"
base_url = "https://gateway.invalid/v1"
env_key = "TAMRI_API_KEY"
wire_api = "responses"

[profiles.fast]
model = "o4-mini"
'
run() {
  local name=$1 round=$2 home status=0 program failed
  shift 2
  program=${!#}
  home=$(mktemp -d "$out/home.XXXXXX")
  mkdir "$home/.codex"
  printf '%s' "$codex_config" >"$home/.codex/config.toml"
  HOME=$home XDG_CACHE_HOME=$home/.cache XDG_DATA_HOME=$home/.local/share XDG_CONFIG_HOME=$home/.config \
    TAMRI_BENCH_CALLS=$calls "$@" >"$out/run.out" 2>"$out/run.err" || status=$?
  rm -rf "$home"
  if ((status)); then
    # A probe says which call failed and how; anything else shows its own end.
    failed=$(sed -n 's/^[a-z]*\.failed=//p' "$out/run.out" | head -1)
    if [[ -n $failed ]]; then
      echo "bench: ${program##*/} stopped (status $status): $failed" >&2
    else
      echo "bench: $name failed (status $status):" >&2
      tail -20 "$out/run.err" >&2
    fi
    exit 1
  fi
  sed -nE 's/^([a-z]+\.)?([a-z_0-9]+)=(.*)$/\2 \3/p' "$out/run.out" | while read -r k v; do
    echo "$name $round $k $v"
  done >>"$results"
}

watch() { run "$1" "$2" "$bin/bench_watch" --settle-ms "$settle_ms" -- "$3"; }
probe() { run "$1" "$2" "$bin/bench_watch" --to-end --timeout-s 300 -- "$3"; }

# Start-up and memory: the client, the baseline and the baseline with the
# page's plain bytes. The rounds go through all six orders, so that every
# program runs in every position and before and after each other one alike,
# and no program runs twice in a row.
startup=(client:$client baseline:$bin/baseline plain:$bin/baseline_plain)
orders=(012 120 201 210 102 021)
for ((i = 0; i < rounds; i++)); do
  order=${orders[i % 6]}
  for ((j = 0; j < 3; j++)); do
    entry=${startup[${order:j:1}]}
    watch "${entry%%:*}" "$i" "${entry#*:}"
  done
done
# alternate FN ROUNDS: the probes one after the other, the order swapped each round.
alternate() {
  local i
  for ((i = 0; i < $2; i++)); do
    if ((i % 2)); then
      $1 client "$i" "$bin/bench_client"; $1 baseline "$i" "$bin/baseline_probe"
    else
      $1 baseline "$i" "$bin/baseline_probe"; $1 client "$i" "$bin/bench_client"
    fi
  done
}
alternate probe "$trip_rounds"
# Memory growth: the tree's memory after the first calls and after all of them.
growth() { run "$1" "$2" env TAMRI_BENCH_GROWTH="$growth_first:$growth_last:$settle_ms" "$bin/bench_watch" --to-end --timeout-s 900 -- "$3"; }
alternate growth "$growth_rounds"
"$bin/bench_assets" 50 | sed -nE 's/^assets\.([a-z_0-9]+)=(.*)$/assets 0 \1 \2/p' >>"$results"
cp "$results" "$bin/results.txt"  # every run's figures, for a closer look

# Every figure below, from every round: a row of zeros or "n/a" would say
# nothing of a program that printed nothing.
lacking=$(
  for p in client baseline plain; do missing "$results" $p "$rounds" map_ms first_ms paint_ms dirty_kb uss_kb pss_kb rss_kb; done
  for p in client baseline; do missing "$results" $p "$trip_rounds" sync_median_us async_median_us; done
  missing "$results" client "$trip_rounds" idle_sync_median_us loaded_sync_median_us
  for p in client baseline; do
    missing "$results" $p "$growth_rounds" growth_first_dirty_kb growth_last_dirty_kb growth_first_uss_kb growth_last_uss_kb
  done
  missing "$results" assets 1 stored_bytes plain_bytes decompress_us
)
if [[ -n $lacking ]]; then
  echo "bench: figures missing (program, key: rounds that printed it):" >&2
  echo "$lacking" >&2
  exit 1
fi

# values NAME KEY: one value per round, in round order.
values() { awk -v n="$1" -v k="$2" '$1 == n && $3 == k {print $4}' "$results"; }
# ratios A KEYA B KEYB: A's value over B's, round by round.
ratios() { paste <(values "$1" "$2") <(values "$3" "$4") | awk '$2 > 0 {print $1 / $2}'; }
row() { printf '%-66s %14s %14s %20s\n' "$@"; }
# figure LABEL A B KEY [KEYB]: medians of A's and B's values and the median
# of the per-round ratios with its interquartile range.
figure() {
  local label=$1 a=$2 b=$3 ka=$4 kb=${5:-$4}
  row "$label" "$(fmt "$(values "$a" "$ka" | med)" 0)" "$(fmt "$(values "$b" "$kb" | med)" 0)" \
    "$(ratios "$a" "$ka" "$b" "$kb" | spread 2)"
}

# grown NAME: the program's growth, round by round (private dirty memory
# after all calls over after the first).
grown() { ratios "$1" growth_last_dirty_kb "$1" growth_first_dirty_kb; }

stripped() { strip -o "$out/stripped" "$1" && stat -c %s "$out/stripped"; }
size_client=$(stripped "$client")
size_client_np=$(stripped "$bin/tamri_no_page")
size_base=$(stripped "$bin/baseline")
size_base_np=$(stripped "$bin/baseline_no_page")
size_plain=$(stripped "$bin/baseline_plain")

echo
echo "Benchmarks, $( ((short)) && echo short || echo full) mode: $type build, $(nproc) cores, $(date -u +%Y-%m-%d)"
echo "$rounds start-up rounds (settled ${settle_ms} ms for memory), $trip_rounds round-trip rounds of $calls calls,"
echo "$growth_rounds growth rounds of $growth_last calls;"
echo "ratios are the median of the per-round ratios, with the interquartile range in brackets"
echo "(from one or two rounds, the rounds' own values: \"n=1\", or both, low to high);"
echo "each run's figures: $bin/results.txt"
echo
row "start-up and memory" "client" "baseline" "ratio"
figure "1 process start to window mapped, ms" client baseline map_ms
figure "1 process start to first picture, ms" client baseline first_ms
figure "1 process start to the page's screen painted, ms" client baseline paint_ms
figure "2 memory of the process tree, private dirty kB" client baseline dirty_kb
figure "2 (beside it) USS of the tree, kB" client baseline uss_kb
figure "2 memory of the process tree, PSS kB" client baseline pss_kb
figure "2 (context) summed RSS of the tree, kB" client baseline rss_kb
echo
row "page decompression at start-up" "compressed" "plain bytes" "ratio"
figure "4 baseline: start to the page's screen painted, ms" baseline plain paint_ms
figure "4 baseline: start to first picture, ms" baseline plain first_ms
row "4 baseline: executable bytes, stripped" "$size_base" "$size_plain" "$(ratio "$size_base" "$size_plain")"
row "4 bytes the compression saves" "$((size_plain - size_base))" "" ""
row "4 (context) page files stored / plain, bytes" "$(values assets stored_bytes)" "$(values assets plain_bytes)" \
  "$(ratio "$(values assets stored_bytes)" "$(values assets plain_bytes)")"
row "4 (context) decompressing the script bundle, us" "$(fmt "$(values assets decompress_us)" 0)" "" ""
echo
# Figures 3 and 6 come from the probes (bench_client, baseline_probe), not
# from tamri itself; each row says what the client side times, over the
# baseline's sync trip (a null answer from its message handler).
row "round trips (median per round)" "bench_client" "baseline_probe" "ratio"
figure "3 sync get_model (reads config.toml) / null, us" client baseline sync_median_us
figure "3 async redeem without its code (rejected on a worker) / null, us" client baseline async_median_us sync_median_us
figure "3 sync get_model, 50 async calls waiting / null, us" client baseline loaded_sync_median_us sync_median_us
row "3 (context) with 50 waiting / idle, bench_client" "" "" "$(ratios client loaded_sync_median_us client idle_sync_median_us | spread 2)"
echo
row "memory growth with calls ($growth_rounds rounds)" "bench_client" "baseline_probe" "ratio"
figure "6 tree private dirty after $growth_first calls, kB" client baseline growth_first_dirty_kb
figure "6 tree private dirty after $growth_last calls, kB" client baseline growth_last_dirty_kb
row "6 growth: private dirty after $growth_last / after $growth_first calls" "$(grown client | spread 3)" \
  "$(grown baseline | spread 3)" "$(paste <(grown client) <(grown baseline) | awk '$2 > 0 {print $1 / $2}' | spread 3)"
figure "6 (beside it) tree USS after $growth_first calls, kB" client baseline growth_first_uss_kb
figure "6 (beside it) tree USS after $growth_last calls, kB" client baseline growth_last_uss_kb
echo
row "size, stripped" "client" "baseline" "ratio"
row "5 executable bytes with the page" "$size_client" "$size_base" "$(ratio "$size_client" "$size_base")"
row "5 executable bytes without the page" "$size_client_np" "$size_base_np" "$(ratio "$size_client_np" "$size_base_np")"
