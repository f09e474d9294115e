# The page probe (page_probe.cpp) driven from a window test: the product's
# page and commands against this run's fake gateway, with scripts evaluated
# in the page. Source after lib.sh.

# probe_start N: starts the probe; its stdin is a FIFO this shell holds open
# on fd 5.
probe_start() {
  local fifo="$WIN_TMP/probe-$1.in"
  mkfifo "$fifo"
  exec 5<>"$fifo"
  PROBE_OUT="$WIN_TMP/probe-$1.out"
  # Not through win_start: a background job's stdin would be /dev/null.
  WIN_LAST_ERR="$WIN_TMP/probe-$1.err"
  TAMRI_E2E_GATEWAY_ORIGIN="$GW_ORIGIN" "$TAMRI_FIXTURE_DIR/page_probe" <"$fifo" >"$PROBE_OUT" 2>"$WIN_LAST_ERR" 5<&- &
  PROBE_PID=$!
  WIN_PIDS+=("$PROBE_PID")
  APP_W=$(win_find "$PROBE_PID")
  win_wait_painted "$APP_W"
}

probe_stop() {
  win_close "$APP_W" "$PROBE_PID"
  exec 5>&-
}

# probe_eval SCRIPT: the script's value in the page, as JSON.
probe_eval() {
  local before line
  before=$(grep -c '^EVAL' "$PROBE_OUT" || true)
  printf '%s\n' "$(printf '%s' "$1" | base64 -w0)" >&5
  for _ in $(seq 300); do
    line=$(grep '^EVAL' "$PROBE_OUT" | sed -n "$((before + 1))p")
    if [[ -n $line ]]; then
      [[ $line == "EVAL "* ]] || fail "the page could not run a script: $line"
      printf '%s' "${line#EVAL }"
      return 0
    fi
    sleep 0.1
  done
  fail "the page probe never answered"
}

# wait_for_page CONDITION: until the script is true in the page.
wait_for_page() {
  for _ in $(seq 240); do
    [[ "$(probe_eval "Boolean($1)")" == true ]] && return 0
    sleep 0.5
  done
  fail "the page never showed $1"
}

# centre_of ELEMENT: "X Y" of the element's middle, in window coordinates,
# once it is scrolled into view.
centre_of() {
  local xy
  xy=$(probe_eval "(() => { const e = $1; e.scrollIntoView({ block: 'center' }); const r = e.getBoundingClientRect(); return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]; })()")
  [[ $xy =~ ^\[([0-9]+),([0-9]+)\]$ ]] || fail "no place for $1: $xy"
  echo "${BASH_REMATCH[1]} ${BASH_REMATCH[2]}"
}
