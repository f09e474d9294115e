#!/usr/bin/env bash
# check-headers.sh over a tiny tree built here: two headers that include
# only each other, one included only under `#if 0` and a .hpp nothing
# includes are reported; headers read through generated code, a .hpp and a
# header under an include directory are not.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd -P)
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/src/inc"
cd "$tree"

cat >CMakeLists.txt <<'EOF'
cmake_minimum_required(VERSION 3.20)
project(fixture CXX)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
set(gen ${CMAKE_CURRENT_BINARY_DIR}/gen.cpp)
add_custom_command(OUTPUT ${gen} COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/gen.cpp.in ${gen}
  DEPENDS gen.cpp.in VERBATIM)
add_executable(fixture src/main.cpp ${gen})
target_include_directories(fixture PRIVATE src src/inc)
EOF
cat >src/main.cpp <<'EOF'
#include "used.h"
#include "used.hpp"
#include <deep.h>
#if 0
#include "only_if0.h"
#endif
int main() { return used() + used_too() + deep(); }
EOF
echo 'inline int used() { return 0; }' >src/used.h
echo 'inline int used_too() { return 0; }' >src/used.hpp
echo 'inline int deep() { return 0; }' >src/inc/deep.h
echo 'inline int gen_only() { return 0; }' >src/gen_only.h
printf '#include "gen_only.h"\nint from_gen() { return gen_only(); }\n' >gen.cpp.in
echo '#pragma once' >src/only_if0.h
echo '#pragma once' >src/dead.hpp
printf '#pragma once\n#include "b.h"\n' >src/a.h
printf '#pragma once\n#include "a.h"\n' >src/b.h

status=0
# Before the build there is nothing to read: that is an error, not a pass.
if bash "$here/check-headers.sh" --root "$tree" build >/dev/null 2>&1; then
  echo "check-headers passed without a build"
  status=1
fi
cmake -S . -B build >build.log 2>&1 || { cat build.log; exit 1; }
if bash "$here/check-headers.sh" --root "$tree" build >/dev/null 2>&1; then
  echo "check-headers passed before the build"
  status=1
fi
cmake --build build >>build.log 2>&1 || { cat build.log; exit 1; }

got=$(bash "$here/check-headers.sh" --root "$tree" build) && rc=0 || rc=$?
want='check-headers: src/a.h is read by no compiled file
check-headers: src/b.h is read by no compiled file
check-headers: src/dead.hpp is read by no compiled file
check-headers: src/only_if0.h is read by no compiled file'
if [[ $got != "$want" || $rc != 1 ]]; then
  printf 'check-headers: status %s, printed:\n%s\nwanted status 1 and:\n%s\n' "$rc" "$got" "$want"
  status=1
fi

# With the dead ones gone the same tree passes.
rm src/a.h src/b.h src/dead.hpp src/only_if0.h
got=$(bash "$here/check-headers.sh" --root "$tree" build) && rc=0 || rc=$?
if [[ $got != "check-headers: ok" || $rc != 0 ]]; then
  printf 'check-headers on the clean tree: status %s, printed:\n%s\n' "$rc" "$got"
  status=1
fi
exit $status
