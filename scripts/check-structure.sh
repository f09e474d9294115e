#!/usr/bin/env bash
# The native folders' dependencies point one way, down; every source and test
# file is in a build list. Prints each offence and fails on any.
set -euo pipefail
cd "$(dirname "$0")/../client"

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
    while IFS= read -r inc; do
      target=${inc%/*}
      [[ "$inc" == */* ]] || { echo "check-structure: $file includes \"$inc\": say its folder"; bad=1; continue; }
      [[ "$target" == "$folder" ]] && continue
      ok=0
      for allowed in ${may[$folder]}; do [[ "$target" == "$allowed" ]] && ok=1; done
      if ((!ok)); then
        echo "check-structure: $file includes \"$inc\": $folder may not depend on $target"
        bad=1
      fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
  done
done

# A folder of src/ not in the table above has no place in the picture.
while IFS= read -r dir; do
  rel=${dir#src/}
  [[ -v may[$rel] ]] || { echo "check-structure: src/$rel is not in the dependency table"; bad=1; }
done < <(find src -mindepth 1 -type d | sort)

# Every .cpp is named in its folder's CMakeLists.txt; every test file in the test lists.
listed() {  # file, list file
  grep -qE "(^|[[:space:]/(])$(basename "$1" .cpp)(\.cpp)?([[:space:])]|$)" "$2"
}
while IFS= read -r cpp; do
  dir=$(dirname "$cpp")
  listed "$cpp" "$dir/CMakeLists.txt" || { echo "check-structure: $cpp is in no build list"; bad=1; }
done < <(find src -name '*.cpp' | sort)
for t in tests/*_test.cpp; do
  listed "$t" tests/CMakeLists.txt || { echo "check-structure: $t is in no test list"; bad=1; }
done
for t in tests/window/*.test.sh; do
  name=$(basename "$t" .test.sh)
  grep -qE "(^|[[:space:](])$name([[:space:])]|$)" tests/window/CMakeLists.txt || {
    echo "check-structure: $t is in no test list"
    bad=1
  }
done
for f in tools/*.cpp; do
  listed "$f" tools/CMakeLists.txt || { echo "check-structure: $f is in no build list"; bad=1; }
done
for f in ../fuzz/*.cpp; do
  listed "$f" ../fuzz/CMakeLists.txt || { echo "check-structure: $f is in no build list"; bad=1; }
done

((bad == 0)) && echo "check-structure: ok"
exit "$bad"
