#!/usr/bin/env bash
# Every header of ours is read by the compiler for some file that a build
# compiles: one that nothing reads is dead, or stands in for a file that went.
# Use is taken from the dependency files the compiler wrote while building
# (each object's OBJECT.d, beside the object), not from spelled includes, so
# headers that only include each other, an include under `#if 0` and a header
# read only by generated code all come out as the compiler saw them. Run it
# after a full build; prints each offence and fails on any.
#
#   scripts/check-headers.sh [--root DIR] BUILD_DIR...
#
# --root: the source tree whose headers are checked (default: this one);
# build directories, .git and node_modules inside it are not ours.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd -P)
if [[ ${1:-} == --root ]]; then
  (($# > 1)) || { echo "usage: check-headers.sh [--root DIR] BUILD_DIR..." >&2; exit 2; }
  root=$(cd "$2" && pwd -P)
  shift 2
fi
(($#)) || { echo "usage: check-headers.sh [--root DIR] BUILD_DIR..." >&2; exit 2; }

builds=()
for b in "$@"; do
  [[ -f $b/compile_commands.json ]] || { echo "check-headers: $b has no compile_commands.json (configure it first)" >&2; exit 2; }
  builds+=("$(cd "$b" && pwd -P)")
done

# One object per compile command: its dependency file is OBJECT.d, relative
# to the command's directory. Only these are read, so that a stale one left
# by a source the build no longer compiles counts for nothing.
depfiles=$(
  for b in "${builds[@]}"; do
    python3 - "$b/compile_commands.json" <<'PY'
import json, os, shlex, sys
for entry in json.load(open(sys.argv[1])):
    args = entry.get("arguments") or shlex.split(entry["command"])
    out = entry.get("output")
    if out is None and "-o" in args:
        out = args[args.index("-o") + 1]
    if out is not None:
        print(os.path.join(entry["directory"], out) + ".d")
PY
  done
)

missing=0
while IFS= read -r d; do
  [[ -z $d || -f $d ]] && continue
  echo "check-headers: ${d%.d} has no dependency file: build first" >&2
  missing=1
done <<<"$depfiles"
((missing)) && exit 2

# Every file the compiler read, as a real path: make syntax, "target: dep
# dep \" lines; a path never holds spaces here.
declare -A read_files=()
while IFS= read -r f; do
  read_files[$f]=1
done < <(
  tr '\n' '\0' <<<"$depfiles" | xargs -0 cat | sed 's/\\$//' | tr ' \t' '\n\n' | grep -v ':$' | grep . | sort -u |
    xargs -r realpath -m -- | sort -u
)

# Headers of ours: the tree's, less what lies in a build directory (one
# holding a CMakeCache.txt: generated code, fetched sources).
mapfile -t found < <(find "$root" \( -name .git -o -name node_modules \) -prune -o -type f \
  \( -name CMakeCache.txt -o -name '*.h' -o -name '*.hh' -o -name '*.hpp' -o -name '*.hxx' \) -print | sort)
trees=("${builds[@]}")
for f in "${found[@]}"; do [[ $f == */CMakeCache.txt ]] && trees+=("${f%/CMakeCache.txt}"); done
bad=0
for header in "${found[@]}"; do
  [[ $header == */CMakeCache.txt ]] && continue
  for t in "${trees[@]}"; do [[ $header == "$t"/* ]] && continue 2; done
  [[ -v read_files[$header] ]] || { echo "check-headers: ${header#"$root"/} is read by no compiled file"; bad=1; }
done

((bad == 0)) && echo "check-headers: ok"
exit "$bad"
