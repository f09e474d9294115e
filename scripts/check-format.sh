#!/usr/bin/env bash
# The committed formatter settings hold: clang-format for C++ (.clang-format),
# Prettier for the page (web/.prettierrc.json). Any difference fails.
# With --fix, rewrites the files instead.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -d '' cxx < <(find client bench fuzz \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
if [[ "${1:-}" == --fix ]]; then
  clang-format -i "${cxx[@]}"
  (cd web && npm run --silent format)
  exit 0
fi
clang-format --dry-run -Werror "${cxx[@]}"
(cd web && npm run --silent format:check)
echo "check-format: ok"
