#!/usr/bin/env bash
# The figures' spreads: an interquartile range only from three rounds or
# more, never from one or two. And the figures a run lacks: a key missing
# from a round, or printed as 0 or as no number, is one.
set -euo pipefail
source "$(dirname "$0")/stats.sh"

status=0
results=$(mktemp)
trap 'rm -f "$results"' EXIT
# digits | values (one a line, as run.sh feeds them) | what spread prints
while IFS='|' read -r digits values want; do
  got=$(printf '%b' "$values" | spread "$digits")
  if [[ $got != "$want" ]]; then
    echo "spread $digits of '$values': got '$got', want '$want'"
    status=1
  fi
done <<'CASES'
2||n/a
2|1.014\n|1.01 (n=1)
3|1.035\n1.018\n|1.018, 1.035
3|1.03\n1.01\n1.02\n|1.020 (1.015-1.025)
2|4\n1\n3\n2\n|2.50 (1.75-3.25)
CASES

# rounds | keys | results rows ("NAME ROUND KEY VALUE", as run.sh keeps them) | what missing prints
while IFS='|' read -r rounds keys rows want; do
  printf '%b' "$rows" >"$results"
  # shellcheck disable=SC2086 # the keys are words
  got=$(missing "$results" p "$rounds" $keys)
  if [[ $got != "$(printf '%b' "$want")" ]]; then
    echo "missing of $rounds rounds, $keys, in '$rows': got '$got', want '$want'"
    status=1
  fi
done <<'CASES'
2|x y|p 0 x 5\np 1 x 6\np 0 y 1\np 1 y 2\n|
1|x|p 0 x 5\np 1 x 0\n|
2|x|p 0 x 5\np 1 x 0\n|p x: 1 of 2 rounds
2|x|p 0 x 5\np 0 x 5\n|p x: 1 of 2 rounds
2|x|p 0 x 5\np 1 x n/a\nq 1 x 5\np 1 y 5\n|p x: 1 of 2 rounds
1|x y|p 0 x 0.000\n|p x: 0 of 1 rounds\np y: 0 of 1 rounds
CASES
exit $status
