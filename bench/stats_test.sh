#!/usr/bin/env bash
# The figures' spreads: an interquartile range only from three rounds or
# more, never from one or two.
set -euo pipefail
source "$(dirname "$0")/stats.sh"

status=0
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
exit $status
