#!/usr/bin/env bash
# The native folders' dependencies point one way, down; every source, test,
# tool and fuzz file is compiled by the build; every window test is one of
# ctest's tests. Prints each offence and fails on any. Whether every header is
# used is told by what the compiler read, after the build:
# scripts/check-headers.sh.
#
# What is built is what CMake really compiles, not what a grep of the lists
# finds: two scratch build directories are configured (configure only, a few
# seconds): the test build's options, and the fuzz build's (clang,
# TAMRI_FUZZ=ON, as scripts/test-hardening.sh configures it); their
# compile_commands.json name every file compiled, ctest's list every test.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd -P)
cd client

# What each folder of src/ may include besides itself (lowest first).
declare -A may=(
  [base]=""
  [shell]="base"
  [shell/gtk]="shell base"
  [api]="base"
  [auth]="api base"
  [codex]="auth api base"
  [update]="api base"
  [selftest]="codex auth api base"
  [lib]="selftest update codex auth api shell/gtk shell base"
)

bad=0
for folder in "${!may[@]}"; do
  for file in src/"$folder"/*.h src/"$folder"/*.cpp; do
    [[ -e "$file" ]] || continue
    while IFS= read -r spelled; do
      inc=${spelled:1:-1}
      # "x" is always ours; <x> is ours when it names a file of src/ (so
      # <gtk/gtk.h> is GTK's even though src/shell/gtk exists).
      if [[ $spelled == \<* ]]; then
        [[ -f src/$inc ]] || continue
      else
        [[ "$inc" == */* ]] || { echo "check-structure: $file includes $spelled: say its folder"; bad=1; continue; }
      fi
      target=${inc%/*}
      [[ "$target" == "$folder" ]] && continue
      ok=0
      for allowed in ${may[$folder]}; do [[ "$target" == "$allowed" ]] && ok=1; done
      if ((!ok)); then
        echo "check-structure: $file includes $spelled: $folder may not depend on $target"
        bad=1
      fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*\("[^"]*"\|<[^>]*>\).*/\1/p' "$file")
  done
done

# A folder of src/ not in the table above has no place in the picture.
while IFS= read -r dir; do
  rel=${dir#src/}
  [[ -v may[$rel] ]] || { echo "check-structure: src/$rel is not in the dependency table"; bad=1; }
done < <(find src -mindepth 1 -type d | sort)

# The two configurations. Neither builds the page: an empty one stands in.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/dist"
: >"$scratch/dist/index.html"
common=(-DTAMRI_BUILD_PAGE=OFF "-DTAMRI_DIST_DIR=$scratch/dist" -DTAMRI_RELEASE_SIZE=OFF)
cmake -S "$root" -B "$scratch/test" "${common[@]}" >"$scratch/test.log" 2>&1 &
test_pid=$!
CC=clang CXX=clang++ cmake -S "$root" -B "$scratch/fuzz" "${common[@]}" -DTAMRI_BUILD_SHELL=OFF -DBUILD_TESTING=OFF \
  -DTAMRI_FUZZ=ON >"$scratch/fuzz.log" 2>&1 &
fuzz_pid=$!
configured=1
for build in test:$test_pid fuzz:$fuzz_pid; do
  if ! wait "${build#*:}"; then
    echo "check-structure: configuring the ${build%%:*} build failed:"
    tail -20 "$scratch/${build%%:*}.log"
    configured=0
  fi
done
((configured)) || exit 1

declare -A compiled=()
while IFS= read -r f; do compiled[$f]=1; done < <(
  sed -n 's/^[[:space:]]*"file":[[:space:]]*"\(.*\)",\{0,1\}[[:space:]]*$/\1/p' \
    "$scratch/test/compile_commands.json" "$scratch/fuzz/compile_commands.json"
)
# Every .cpp of ours, the tests' helpers, fixtures and benchmarks included.
ours=(client/src client/tests client/tools bench fuzz)
while IFS= read -r cpp; do
  [[ -v compiled[$root/$cpp] ]] || { echo "check-structure: $cpp is compiled by no build"; bad=1; }
done < <(cd "$root" && find "${ours[@]}" -name '*.cpp' | sort)

# Every window test is a ctest test that runs that very script.
tests=$(cd "$scratch/test" && ctest --show-only=json-v1)
for t in tests/window/*.test.sh; do
  grep -qF "\"$root/client/$t\"" <<<"$tests" || { echo "check-structure: client/$t is no ctest test"; bad=1; }
done

((bad == 0)) && echo "check-structure: ok"
exit "$bad"
