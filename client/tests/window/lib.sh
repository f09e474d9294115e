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

# win_start_gateway: the fake gateway on the e2e build's port; GW_DIR holds
# its request log (requests.jsonl).
win_start_gateway() {
  [[ -n "${TAMRI_FAKE_GATEWAY:-}" && -x "$TAMRI_FAKE_GATEWAY" ]] || fail "no fake_gateway program (build it)"
  GW_DIR="$WIN_TMP/gateway"
  mkdir -p "$GW_DIR"
  win_start "$WIN_TMP/gateway.out" "$WIN_TMP/gateway.err" "$TAMRI_FAKE_GATEWAY" \
    --port "$TAMRI_TEST_GATEWAY_PORT" --state-dir "$GW_DIR" "$@"
  local pid=$WIN_LAST_PID
  for _ in $(seq 100); do
    [[ -s "$GW_DIR/ready" ]] && return 0
    kill -0 "$pid" 2>/dev/null || fail "fake gateway did not start: $(cat "$WIN_TMP/gateway.err")"
    sleep 0.1
  done
  fail "fake gateway not ready"
}

# gw_saw METHOD PATH: the gateway received such a request.
gw_saw() {
  grep -F "\"method\":\"$1\"" "$GW_DIR/requests.jsonl" 2>/dev/null | grep -qF "\"path\":\"$2\""
}

# wait_for_request METHOD PATH [SECONDS]
wait_for_request() {
  local limit=${3:-30}
  for _ in $(seq $((limit * 10))); do
    gw_saw "$1" "$2" && return 0
    sleep 0.1
  done
  fail "the gateway never saw $1 $2; it saw:
$(cut -c1-200 "$GW_DIR/requests.jsonl" 2>/dev/null)"
}

# win_start_app: the e2e build (talks to the fake gateway); sets APP_PID, APP_W.
win_start_app() {
  local bin="$TAMRI_BIN_DIR/tamri-e2e"
  [[ -x "$bin" ]] || fail "no $bin (build the tamri-e2e target)"
  win_start "$WIN_TMP/app.out" "$WIN_TMP/app.err" "$bin"
  APP_PID=$WIN_LAST_PID
  APP_W=$(win_find "$APP_PID")
  win_wait_painted "$APP_W"
}

# win_wait_painted W: until the view shows more than a plain background.
win_wait_painted() {
  local shot="$WIN_TMP/painted.png"
  for _ in $(seq 120); do
    import -window "$1" "$shot"
    (($(convert "$shot" -format '%k' info:) > 8)) && return 0
    sleep 0.25
  done
  fail "the window never showed the page"
}

# win_click W X Y: a left click at window coordinates.
win_click() {
  xdotool mousemove --window "$1" "$2" "$3" click 1
  sleep 0.3
}

# win_type W TEXT: types into the focused field like a user.
# Real (XTEST) key events to the focused window: events sent to a window
# directly get dropped now and then.
win_type() {
  xdotool windowfocus --sync "$1" 2>/dev/null || true
  xdotool type --delay 80 -- "$2"
  sleep 0.3
}

win_key() {
  xdotool windowfocus --sync "$1" 2>/dev/null || true
  xdotool key "$2"
  sleep 0.3
}

# assert_cjk_glyphs PNG X Y W H N: the region holds N Chinese characters
# drawn as glyphs. Without a CJK font WebKit draws nothing there, or boxes;
# so the ink must span N square cells, each with ink in its middle.
cjk_cells() {
  local png=$1 x=$2 y=$3 w=$4 h=$5
  convert "$png" -crop "${w}x${h}+${x}+${y}" +repage -colorspace Gray -threshold 55% \
    -compress none pbm:- | awk '
    NR == 1 { next }
    NR == 2 { W = $1; H = $2; next }
    { for (i = 1; i <= NF; i++) { px[n % W, int(n / W)] = $i; n++ } }
    END {
      left = W; right = -1; top = H; bot = -1
      for (c = 0; c < W; c++) for (r = 0; r < H; r++) if (px[c, r]) {
        if (c < left) left = c; if (c > right) right = c; if (r < top) top = r; if (r > bot) bot = r
      }
      if (right < 0) { print "0 0"; exit }
      gh = bot - top + 1; cells = int((right - left + 1) / gh + 0.5); hollow = 0
      for (k = 0; k < cells; k++) {
        s = left + k * gh; mid = 0
        for (c = s + int(gh / 4) + 1; c < s + gh - int(gh / 4) - 1; c++)
          for (r = top + int(gh / 4) + 1; r < bot - int(gh / 4); r++) mid += px[c, r]
        if (!mid) hollow++
      }
      printf "%d %d\n", cells, hollow
    }'
}

assert_cjk_glyphs() {
  local png=$1 want=$6 verdict
  verdict=$(cjk_cells "$@")
  local cells=${verdict% *} hollow=${verdict#* }
  ((cells == want)) || fail "expected $want characters in the region of $png, found $cells cells of ink"
  ((hollow == 0)) || fail "$hollow of $cells characters in $png look like missing-glyph boxes"
}

# wait_for_cjk W NAME X Y W H N [SECONDS]: screenshots (artifacts/NAME.png)
# until the region shows N Chinese characters, then asserts it.
wait_for_cjk() {
  local w=$1 name=$2 limit=${8:-30} shot
  for _ in $(seq $((limit * 2))); do
    shot=$(win_screenshot "$w" "$name")
    [[ "$(cjk_cells "$shot" "$3" "$4" "$5" "$6")" == "$7 0" ]] && break
    sleep 0.5
  done
  assert_cjk_glyphs "$shot" "$3" "$4" "$5" "$6" "$7"
  WIN_SHOT=$shot
}

# gw_count METHOD PATH: how many such requests the gateway has seen.
gw_count() {
  { grep -F "\"method\":\"$1\"" "$GW_DIR/requests.jsonl" 2>/dev/null || true; } | grep -cF "\"path\":\"$2\"" || true
}

# wait_for_more METHOD PATH N [SECONDS]: until more than N such requests.
wait_for_more() {
  local limit=${4:-30}
  for _ in $(seq $((limit * 10))); do
    (($(gw_count "$1" "$2") > $3)) && return 0
    sleep 0.1
  done
  fail "the gateway saw no further $1 $2 (still $3)"
}

# win_pixel W X Y: "#RRGGBB" of one pixel of the window.
win_pixel() {
  import -window "$1" -crop "1x1+$2+$3" +repage "$WIN_TMP/pixel.png"
  convert "$WIN_TMP/pixel.png" -format '#%[hex:p{0,0}]' info: | cut -c1-7
}

# wait_for_pixel W X Y COLOUR [SECONDS]
wait_for_pixel() {
  local limit=${5:-30} got=
  for _ in $(seq $((limit * 4))); do
    got=$(win_pixel "$1" "$2" "$3")
    [[ "$got" == "$4" ]] && return 0
    sleep 0.25
  done
  fail "pixel ($2,$3) stayed $got, wanted $4"
}

# wait_for_file FILE [SECONDS] / wait_for_file_text FILE TEXT [SECONDS]
wait_for_file_text() {
  local limit=${3:-30}
  for _ in $(seq $((limit * 10))); do
    grep -qF -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "$1 never held '$2'"
}

wait_for_file_lacking() {
  local limit=${3:-30}
  for _ in $(seq $((limit * 10))); do
    grep -qF -- "$2" "$1" 2>/dev/null || return 0
    sleep 0.1
  done
  fail "$1 still holds '$2'"
}

# The sign-in screen's fields (its layout is fixed while no error line shows).
app_sign_in() {
  local w=$1 email=$2 password=$3
  if [[ -n "$email" ]]; then
    win_click "$w" 480 208
    win_type "$w" "$email"
    win_key "$w" Escape
  fi
  win_click "$w" 480 292
  win_type "$w" "$password"
  win_click "$w" 480 382
}

# app_tab W NAME: clicks a sidebar tab and waits until it shows as active.
app_tab() {
  local y
  case $2 in
    home) y=101 ;; selftest) y=146 ;; settings) y=191 ;; help) y=236 ;;
    *) fail "no tab $2" ;;
  esac
  win_click "$1" 70 "$y"
  wait_for_pixel "$1" 200 "$y" "#FFFFFF"
}
