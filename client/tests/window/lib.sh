# Shared harness of the real-window tests. Source it, then call win_init.
# Each test gets its own Xvfb display, a temporary HOME and an artifacts
# folder for screenshots; everything it started is stopped on exit.
set -euo pipefail

: "${TAMRI_BIN_DIR:?run through ctest}"
: "${TAMRI_FIXTURE_DIR:?run through ctest}"
: "${TAMRI_ARTIFACTS:?run through ctest}"

WIN_PIDS=()
WIN_XVFB_PID=
WIN_TMP=
WIN_NAME=

fail() {
  echo "FAIL [$WIN_NAME]: $*" >&2
  exit 1
}

note() { echo "[$WIN_NAME] $*"; }

win_cleanup() {
  local pid
  for pid in "${WIN_PIDS[@]+"${WIN_PIDS[@]}"}"; do
    kill -TERM "$pid" 2>/dev/null || true
  done
  for pid in "${WIN_PIDS[@]+"${WIN_PIDS[@]}"}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
  done
  if [[ -n "$WIN_XVFB_PID" ]]; then
    kill -TERM "$WIN_XVFB_PID" 2>/dev/null || true
    wait "$WIN_XVFB_PID" 2>/dev/null || true
  fi
  [[ -n "$WIN_TMP" ]] && rm -rf "$WIN_TMP"
  return 0
}

# win_init NAME: display, HOME, artifacts.
win_init() {
  WIN_NAME=$1
  WIN_TMP=$(mktemp -d "${TMPDIR:-/tmp}/tamri-window.XXXXXX")
  trap win_cleanup EXIT
  mkdir -p "$WIN_TMP/home" "$TAMRI_ARTIFACTS"
  export HOME="$WIN_TMP/home"
  unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR
  # Xvfb picks a free display itself and writes its number to the fd.
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$WIN_TMP/display" >"$WIN_TMP/xvfb.log" 2>&1 &
  WIN_XVFB_PID=$!
  for _ in $(seq 100); do
    [[ -s "$WIN_TMP/display" ]] && break
    kill -0 "$WIN_XVFB_PID" 2>/dev/null || fail "Xvfb did not start: $(cat "$WIN_TMP/xvfb.log")"
    sleep 0.1
  done
  [[ -s "$WIN_TMP/display" ]] || fail "Xvfb gave no display"
  export DISPLAY=":$(head -n1 "$WIN_TMP/display" | tr -d '[:space:]')"
  note "display $DISPLAY, HOME $HOME"
}

# win_start OUT ERR cmd...: starts a program in the background; sets WIN_LAST_PID.
win_start() {
  local out=$1 err=$2
  shift 2
  "$@" >"$out" 2>"$err" &
  WIN_LAST_PID=$!
  WIN_LAST_ERR=$err
  WIN_PIDS+=("$WIN_LAST_PID")
}

# win_find PID: the id of the visible window "Tamri" of that process.
win_find() {
  local pid=$1 ids=
  for _ in $(seq 600); do
    kill -0 "$pid" 2>/dev/null || fail "pid $pid ended before showing a window:
$(cat "${WIN_LAST_ERR:-/dev/null}")"
    ids=$(xdotool search --onlyvisible --pid "$pid" --name '^Tamri$' 2>>"$WIN_TMP/xdotool.err" || true)
    [[ -n "$ids" ]] && break
    sleep 0.1
  done
  [[ -n "$ids" ]] || fail "no window \"Tamri\" for pid $pid: $(cat "$WIN_TMP/xdotool.err")"
  echo "$ids" | head -n1
}

# win_count PID: how many visible top-level windows (with a WM_CLASS) the
# process shows; GTK's own helper windows carry none.
win_count() {
  local w n=0
  for w in $(xdotool search --onlyvisible --pid "$1" --name '' 2>/dev/null); do
    xprop -id "$w" WM_CLASS 2>/dev/null | grep -q '=' && n=$((n + 1))
  done
  echo "$n"
}

# wait_for_line FILE TEXT [SECONDS]: until FILE holds a line containing TEXT.
wait_for_line() {
  local file=$1 text=$2 limit=${3:-60}
  for _ in $(seq $((limit * 10))); do
    grep -qF -- "$text" "$file" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "timed out waiting for '$text' in $(basename "$file"); it holds:
$(cat "$file" 2>/dev/null)"
}

# wait_for_count FILE TEXT N [SECONDS]: until N lines contain TEXT.
wait_for_count() {
  local file=$1 text=$2 want=$3 limit=${4:-60} have=0
  for _ in $(seq $((limit * 10))); do
    have=$(grep -cF -- "$text" "$file" 2>/dev/null || true)
    ((have >= want)) && return 0
    sleep 0.1
  done
  fail "wanted $want lines with '$text' in $(basename "$file"), saw $have"
}

assert_contains() {
  grep -qF -- "$2" "$1" || fail "${3:-$(basename "$1") lacks '$2'}
$(cat "$1")"
}

assert_not_contains() {
  ! grep -qF -- "$2" "$1" || fail "${3:-$(basename "$1") holds '$2'}"
}

assert_eq() {
  [[ "$1" == "$2" ]] || fail "${3:-values differ}: got '$1', want '$2'"
}

# win_inner_size W: "WIDTHxHEIGHT" of the window's client area.
win_inner_size() {
  local info
  info=$(xwininfo -id "$1")
  echo "$(awk '/Width:/ {print $2}' <<<"$info")x$(awk '/Height:/ {print $2}' <<<"$info")"
}

# win_resize W WIDTH HEIGHT: asks for a size, then waits until X settles.
win_resize() {
  xdotool windowsize --sync "$1" "$2" "$3" 2>/dev/null || xdotool windowsize "$1" "$2" "$3"
  sleep 0.5
}

# win_screenshot W NAME: saves artifacts/NAME.png and prints its path.
win_screenshot() {
  local path="$TAMRI_ARTIFACTS/$2.png"
  import -window "$1" "$path"
  echo "$path"
}

# assert_not_blank PNG: more than one colour, with visible spread.
assert_not_blank() {
  local colours spread
  colours=$(convert "$1" -format '%k' info:)
  spread=$(convert "$1" -colorspace Gray -format '%[fx:standard_deviation*1000]' info:)
  ((colours > 1)) && [[ "${spread%%.*}" -ge 1 ]] || fail "screenshot $1 is blank ($colours colours, spread $spread)"
}

# win_close W PID: closes like the title bar's button; sets WIN_RC to the
# process's exit status (call it directly, not in $(...), so wait works).
win_close() {
  "$TAMRI_FIXTURE_DIR/x_close_window" "$1" || fail "cannot send WM_DELETE_WINDOW"
  local rc=0
  for _ in $(seq 300); do kill -0 "$2" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$2" 2>/dev/null && fail "process $2 still runs after its window was closed"
  wait "$2" || rc=$?
  WIN_RC=$rc
}
