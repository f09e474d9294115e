# Sourced by bench/run.sh: the arithmetic of its figures, one value a line
# on standard input.

# Median and interquartile range (linear interpolation between ranks).
quartiles() {
  sort -g | awk '{v[NR] = $1}
    function q(p,  h, l) { h = (NR - 1) * p + 1; l = int(h); return l >= NR ? v[NR] : v[l] + (h - l) * (v[l + 1] - v[l]) }
    END { if (NR) printf "%s %s %s\n", q(0.5), q(0.25), q(0.75) }'
}
med() { quartiles | cut -d' ' -f1; }
# spread DIGITS: the median and its interquartile range, "1.02 (1.01-1.05)";
# one or two rounds have no such range, so they print as what they are:
# "1.01 (n=1)", or both values low to high, "1.01, 1.03".
spread() {
  local v
  v=$(grep . | sort -g || true)
  case $(grep -c . <<<"$v") in
    0) printf 'n/a' ;;
    1) awk -v f="$1" '{printf "%." f "f (n=1)", $1}' <<<"$v" ;;
    2) awk -v f="$1" '{x[NR] = $1} END {printf "%." f "f, %." f "f", x[1], x[2]}' <<<"$v" ;;
    *) quartiles <<<"$v" | awk -v f="$1" '{printf "%." f "f (%." f "f-%." f "f)", $1, $2, $3}' ;;
  esac
}
fmt() { awk -v v="$1" -v f="$2" 'BEGIN {if (v == "") print "n/a"; else printf "%." f "f", v}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (b + 0 == 0) print "n/a"; else printf "%.2f", a / b}'; }
# missing RESULTS NAME ROUNDS KEY...: each KEY that NAME did not print, as a
# number above 0, in every one of its ROUNDS rounds (rows "NAME ROUND KEY
# VALUE"), one a line as "NAME KEY: N of ROUNDS rounds".
missing() {
  local results=$1 name=$2 rounds=$3 key
  shift 3
  for key; do
    awk -v n="$name" -v k="$key" -v r="$rounds" '$1 == n && $3 == k && $4 + 0 > 0 && $2 < r && !seen[$2]++ {c++}
      END {if (c + 0 < r) printf "%s %s: %d of %d rounds\n", n, k, c, r}' "$results"
  done
}
