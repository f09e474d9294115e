# Shared harness of the real-window tests. Source it, then call win_init.
# Each run gets its own Xvfb display, a temporary folder (HOME, TMPDIR,
# screenshots) and its own fake gateway on a free port; nothing is shared
# with another run. Everything it started is stopped on exit, and the run's
# screenshots are published to $TAMRI_ARTIFACTS/NAME.
set -euo pipefail

: "${TAMRI_BIN_DIR:?run through ctest}"
: "${TAMRI_FIXTURE_DIR:?run through ctest}"
: "${TAMRI_ARTIFACTS:?run through ctest}"

WIN_PIDS=()
WIN_XVFB_PID=
WIN_TMP=
WIN_NAME=
WIN_SHOTS=

# Waits give up after generous limits (120 s unless a test says otherwise):
# they only tell a hang from a slow machine, and a loaded 2-core machine is slow.
fail() {
  echo "FAIL [$WIN_NAME]: $*" >&2
  # What the window showed at that moment, among the run's screenshots; a window that
  # has gone can leave import waiting for it.
  [[ -n "${APP_W:-}" && -n "$WIN_SHOTS" ]] && timeout 20 import -window "$APP_W" "$WIN_SHOTS/failure.png" 2>/dev/null || true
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
  win_publish_shots
  [[ -n "$WIN_TMP" ]] && rm -rf "$WIN_TMP"
  return 0
}

# The run's screenshots become $TAMRI_ARTIFACTS/NAME, a link swapped by one
# rename to this run's own folder: a concurrent run of the same test never
# writes into it, and a reader sees one whole run.
win_publish_shots() {
  [[ -n "$WIN_SHOTS" && -d "$WIN_SHOTS" && -n "$(ls -A "$WIN_SHOTS")" ]] || return 0
  local dest="$TAMRI_ARTIFACTS/$WIN_NAME" run old=
  run=$(mktemp -d "$TAMRI_ARTIFACTS/.$WIN_NAME.XXXXXX") || return 0
  cp -a "$WIN_SHOTS/." "$run/" 2>/dev/null || true
  [[ -L "$dest" ]] && old=$(readlink "$dest")
  # A folder of that name from an older harness goes first.
  [[ -d "$dest" && ! -L "$dest" ]] && rm -rf "$dest"
  ln -s "$(basename "$run")" "$run.link" && mv -T "$run.link" "$dest"
  [[ -n "$old" && "$old" != "$(basename "$run")" ]] && rm -rf "${TAMRI_ARTIFACTS:?}/$old"
  echo "[$WIN_NAME] screenshots in $dest"
}

# win_init NAME: display, HOME, artifacts.
win_init() {
  WIN_NAME=$1
  WIN_TMP=$(mktemp -d "${TMPDIR:-/tmp}/tamri-window.XXXXXX")
  trap win_cleanup EXIT
  WIN_SHOTS="$WIN_TMP/shots"
  mkdir -p "$WIN_TMP/home" "$WIN_TMP/tmp" "$WIN_SHOTS" "$TAMRI_ARTIFACTS"
  export HOME="$WIN_TMP/home"
  # Whatever the programs under test create in the temporary folder stays in this run.
  export TMPDIR="$WIN_TMP/tmp"
  unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR TAMRI_E2E_GATEWAY_ORIGIN
  # Xvfb picks a free display itself and writes its number to the fd. It
  # must not reset when its last client leaves (xdpyinfo below, xdotool, a
  # program that exits): a program connecting during the reset is refused,
  # and GTK then fails to start with the display running.
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 3>"$WIN_TMP/display" >"$WIN_TMP/xvfb.log" 2>&1 &
  WIN_XVFB_PID=$!
  for _ in $(seq 100); do
    [[ -s "$WIN_TMP/display" ]] && break
    kill -0 "$WIN_XVFB_PID" 2>/dev/null || fail "Xvfb did not start: $(cat "$WIN_TMP/xvfb.log")"
    sleep 0.1
  done
  [[ -s "$WIN_TMP/display" ]] || fail "Xvfb gave no display"
  export DISPLAY=":$(head -n1 "$WIN_TMP/display" | tr -d '[:space:]')"
  # The number comes once the sockets exist; wait until the server answers.
  for _ in $(seq 100); do
    xdpyinfo >/dev/null 2>&1 && break
    win_xvfb_alive || fail "Xvfb on $DISPLAY exited: $(cat "$WIN_TMP/xvfb.log")"
    sleep 0.1
  done
  xdpyinfo >/dev/null 2>&1 || fail "display $DISPLAY does not answer: $(cat "$WIN_TMP/xvfb.log")"
  note "display $DISPLAY, HOME $HOME"
}

win_xvfb_alive() { kill -0 "$WIN_XVFB_PID" 2>/dev/null; }

# A line on the display's state, for failure messages.
win_display_state() {
  if win_xvfb_alive; then echo "(Xvfb on $DISPLAY runs)"; else echo "(Xvfb on $DISPLAY has exited: $(cat "$WIN_TMP/xvfb.log"))"; fi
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
    kill -0 "$pid" 2>/dev/null || fail "pid $pid ended before showing a window $(win_display_state):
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
  local file=$1 text=$2 limit=${3:-120}
  for _ in $(seq $((limit * 10))); do
    grep -qF -- "$text" "$file" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "timed out waiting for '$text' in $(basename "$file"); it holds:
$(cat "$file" 2>/dev/null)"
}

# wait_for_count FILE TEXT N [SECONDS]: until N lines contain TEXT.
wait_for_count() {
  local file=$1 text=$2 want=$3 limit=${4:-120} have=0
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

# win_screenshot W NAME: saves NAME.png among the run's screenshots and prints its path.
win_screenshot() {
  local path="$WIN_SHOTS/$2.png"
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

# wait_for_not_blank W NAME [SECONDS]: screenshots (NAME.png) until the
# window shows more than one colour, then asserts it is not blank. A page
# that has just loaded may not have been painted yet on a busy machine.
wait_for_not_blank() {
  local limit=${3:-120} shot
  for _ in $(seq $((limit * 2))); do
    shot=$(win_screenshot "$1" "$2")
    (($(convert "$shot" -format '%k' info:) > 1)) && break
    sleep 0.5
  done
  assert_not_blank "$shot"
  WIN_SHOT=$shot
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

# win_start_gateway [ARGS]: this run's fake gateway on a free loopback port.
# Sets GW_PORT and GW_ORIGIN (the e2e build is pointed at it through
# TAMRI_E2E_GATEWAY_ORIGIN); GW_DIR holds its request log (requests.jsonl).
win_start_gateway() {
  [[ -n "${TAMRI_FAKE_GATEWAY:-}" && -x "$TAMRI_FAKE_GATEWAY" ]] || fail "no fake_gateway program (build it)"
  GW_DIR="$WIN_TMP/gateway"
  mkdir -p "$GW_DIR"
  win_start "$WIN_TMP/gateway.out" "$WIN_TMP/gateway.err" "$TAMRI_FAKE_GATEWAY" \
    --port 0 --state-dir "$GW_DIR" "$@"
  local pid=$WIN_LAST_PID ready=
  for _ in $(seq 300); do
    [[ -f "$GW_DIR/ready" ]] && { read -r _ ready <"$GW_DIR/ready"; break; }
    kill -0 "$pid" 2>/dev/null || fail "fake gateway did not start: $(cat "$WIN_TMP/gateway.err")"
    sleep 0.1
  done
  [[ "$ready" =~ ^[1-9][0-9]*$ ]] || fail "fake gateway not ready: $(cat "$WIN_TMP/gateway.err")"
  GW_PORT=$ready
  GW_ORIGIN="http://127.0.0.1:$GW_PORT"
  note "fake gateway at $GW_ORIGIN"
}

# gw_saw METHOD PATH: the gateway received such a request.
gw_saw() {
  grep -F "\"method\":\"$1\"" "$GW_DIR/requests.jsonl" 2>/dev/null | grep -qF "\"path\":\"$2\""
}

# wait_for_request METHOD PATH [SECONDS]
wait_for_request() {
  local limit=${3:-120}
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
  [[ -n "${GW_ORIGIN:-}" ]] || fail "start the fake gateway first (win_start_gateway)"
  win_start "$WIN_TMP/app.out" "$WIN_TMP/app.err" env TAMRI_E2E_GATEWAY_ORIGIN="$GW_ORIGIN" "$bin"
  APP_PID=$WIN_LAST_PID
  APP_W=$(win_find "$APP_PID")
  win_wait_painted "$APP_W"
}

# win_wait_painted W: until the page shows its first screen. The splash
# before it is grey text on white, more than a plain background as well, and
# a click then lands on nothing; every screen after it carries the word
# mark, whose "T" is drawn in #4285F4.
win_wait_painted() {
  for _ in $(seq 480); do
    (($(colour_pixels "$1" "" '#4285F4') >= 20)) && return 0
    sleep 0.25
  done
  fail "the window never showed the page past its splash"
}

# win_click W X Y: a left click at window coordinates.
win_click() {
  xdotool mousemove --window "$1" "$2" "$3" click 1
  sleep 0.3
}

# win_type W TEXT: types into the focused field key by key, like a user.
# Real (XTEST) key events to the focused window: events sent to a window
# directly get dropped now and then. Nothing confirms that the keys arrived
# before a later click (the web view queues key and mouse events apart): to
# fill a field before acting on it, use win_fill.
win_type() {
  xdotool windowfocus --sync "$1" 2>/dev/null || true
  xdotool type --delay 80 -- "$2"
  sleep 0.3
}

# colour_pixels W GEOMETRY COLOUR: how many pixels of that part of the
# window (an ImageMagick crop, "" for all of it) show COLOUR (#RRGGBB).
colour_pixels() {
  import -window "$1" ${2:+-crop "$2" +repage} "$WIN_TMP/part.png"
  # COLOUR turns white and everything else black: the mean counts it.
  convert "$WIN_TMP/part.png" -alpha off -fill black +opaque "$3" -fill white -opaque "$3" -colorspace gray \
    -format '%[fx:round(mean*w*h)]' info: 2>/dev/null || echo 0
}

# brand_pixels W GEOMETRY: the pixels in the brand colour (a focused field's
# border, the active tab's label).
brand_pixels() { colour_pixels "$1" "$2" '#188038'; }

# brand_on_row W Y: how many pixels of row Y show the focus border colour.
brand_on_row() { brand_pixels "$1" "x1+0+$2"; }

# win_focus_field W X Y: clicks the text field at X,Y and waits until the
# page shows it focused (its border turns the brand colour on that row), so
# the keys that follow cannot overtake the click.
win_focus_field() {
  local w=$1 x=$2 y=$3 before now=0
  before=$(brand_on_row "$w" "$y")
  xdotool mousemove --window "$w" "$x" "$y" click 1
  for _ in $(seq 240); do
    now=$(brand_on_row "$w" "$y")
    ((now >= before + 2)) && return 0
    sleep 0.25
  done
  # Already focused before the click: its border showed all along.
  ((now >= 2)) && return 0
  fail "the field at $x,$y never showed focus"
}

# win_paste W TEXT [replace]: puts TEXT into the focused field in one piece
# through the X clipboard and returns once the page has taken it. The page
# fetches a paste's text while it handles that key, after every earlier key;
# so once xclip has served the text, all of it is in the field. The first
# paste goes into the field as it is (the tests fill empty fields; under load
# a chord's modifier has been seen to arrive late, typing a plain "a"); a
# paste the page never fetched is pasted again over a select-all.
win_paste() {
  local w=$1 text=$2 replace=${3:-} log="$WIN_TMP/xclip.log" pid served= attempt
  for attempt in 1 2 3; do
    xdotool windowfocus --sync "$w" 2>/dev/null || true
    : >"$log"
    printf '%s' "$text" | xclip -selection clipboard -quiet -loops 1000 -i >"$log" 2>&1 &
    pid=$!
    for _ in $(seq 600); do grep -q 'request 1 of' "$log" && break; sleep 0.05; done
    grep -q 'request 1 of' "$log" || fail "xclip did not take the clipboard: $(cat "$log")"
    if ((attempt == 1)) && [[ -z $replace ]]; then
      xdotool key --clearmodifiers ctrl+v
    else
      xdotool key --clearmodifiers ctrl+a ctrl+v
    fi
    served=
    for _ in $(seq 600); do
      grep -q 'request 2 of' "$log" && { served=1; break; }
      sleep 0.1
    done
    # Let a follow-up request (another target) be answered before letting go.
    [[ -n $served ]] && sleep 0.3
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    [[ -n $served ]] && return 0
    note "the page did not take paste $attempt; pasting again"
  done
  fail "the page never took the pasted text"
}

# win_field_text W: the focused field's whole text, copied out through the
# clipboard (password fields refuse to be copied).
win_field_text() {
  local got=
  xclip -selection clipboard -i </dev/null >/dev/null 2>&1 || true
  xdotool key --clearmodifiers ctrl+a ctrl+c
  for _ in $(seq 100); do
    got=$(xclip -selection clipboard -o 2>/dev/null || true)
    [[ -n "$got" ]] && break
    sleep 0.1
  done
  printf '%s' "$got"
}

# win_fill W X Y TEXT [secret]: focuses the empty field at X,Y, pastes TEXT
# into it and checks what arrived: a plain field is copied back and compared,
# a password field ("secret") counts as filled once the page took the paste
# (the gateway's side is checked where it matters, as in app_sign_in). Only
# this input step is repeated when the text did not arrive whole.
win_fill() {
  local w=$1 x=$2 y=$3 text=$4 secret=${5:-} attempt got=
  for attempt in 1 2 3; do
    win_focus_field "$w" "$x" "$y"
    win_paste "$w" "$text" $( ((attempt > 1)) && echo replace)
    [[ -n $secret ]] && return 0
    got=$(win_field_text "$w")
    [[ "$got" == "$text" ]] && return 0
    note "the field at $x,$y held '$got' instead of '$text' (attempt $attempt); filling it again"
  done
  fail "the field at $x,$y never held '$text' (last: '$got')"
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
  local w=$1 name=$2 limit=${8:-120} shot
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
  local limit=${4:-120}
  for _ in $(seq $((limit * 10))); do
    (($(gw_count "$1" "$2") > $3)) && return 0
    sleep 0.1
  done
  fail "the gateway saw no further $1 $2 (still $3)"
}

# wait_for_file FILE [SECONDS] / wait_for_file_text FILE TEXT [SECONDS]
wait_for_file_text() {
  local limit=${3:-120}
  for _ in $(seq $((limit * 10))); do
    grep -qF -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "$1 never held '$2'"
}

wait_for_file_lacking() {
  local limit=${3:-120}
  for _ in $(seq $((limit * 10))); do
    grep -qF -- "$2" "$1" 2>/dev/null || return 0
    sleep 0.1
  done
  fail "$1 still holds '$2'"
}

# gw_last METHOD PATH: the logged line of the latest such request (its body
# is a JSON string there: inner quotes appear as \").
gw_last() {
  { grep -F "\"method\":\"$1\"" "$GW_DIR/requests.jsonl" 2>/dev/null || true; } |
    { grep -F "\"path\":\"$2\"" || true; } | tail -n1
}

# The sign-in screen's fields (its layout is fixed while no error line
# shows). Both fields are confirmed before the click, so the gateway must
# receive exactly this password; anything else is the client's fault.
app_sign_in() {
  local w=$1 email=$2 password=$3 logins body
  if [[ -n "$email" ]]; then
    win_fill "$w" 480 208 "$email"
    win_key "$w" Escape
  fi
  win_fill "$w" 480 292 "$password" secret
  logins=$(gw_count POST /api/user/login)
  win_click "$w" 480 382
  wait_for_more POST /api/user/login "$logins"
  body=$(gw_last POST /api/user/login)
  [[ "$body" == *"\\\"password\\\":\\\"$password\\\""* ]] ||
    fail "the sign-in reached the gateway without the password that was entered: $body"
}

# app_tab W NAME: clicks a sidebar tab and waits until it shows as active.
# The pointer's hover turns a tab white as well; only the active tab has its
# label and icon in the brand colour, drawn in the same frame as its screen.
app_tab() {
  local y n=0
  case $2 in
    home) y=101 ;; selftest) y=146 ;; settings) y=191 ;; help) y=236 ;;
    *) fail "no tab $2" ;;
  esac
  win_click "$1" 70 "$y"
  for _ in $(seq 480); do
    n=$(brand_pixels "$1" "200x24+20+$((y - 12))")
    ((n >= 20)) && return 0
    sleep 0.25
  done
  fail "the $2 tab never showed as active ($n pixels of its label in the brand colour)"
}

# win_descendants PID: every process below PID, however deep (WebKit may
# start its web process inside a sandbox helper).
win_descendants() {
  local kid
  for kid in $(pgrep -P "$1" 2>/dev/null || true); do
    echo "$kid"
    win_descendants "$kid"
  done
}

# win_web_processes PID: the WebKitWebProcess pids under PID, one a line.
win_web_processes() {
  local p
  for p in $(win_descendants "$1"); do
    # comm holds the first 15 bytes of the name.
    [[ "$(cat "/proc/$p/comm" 2>/dev/null)" == WebKitWebProces* ]] && echo "$p"
  done
  return 0
}

# wait_for_web_process PID [NOT] [SECONDS]: until PID has a web process
# other than the pids in NOT (a space-separated list); prints their pids.
# Fails when PID itself ends.
wait_for_web_process() {
  local pid=$1 not=" ${2:-} " limit=${3:-120} p found
  for _ in $(seq $((limit * 10))); do
    kill -0 "$pid" 2>/dev/null || fail "pid $pid ended while waiting for its web process:
$(cat "${WIN_LAST_ERR:-/dev/null}")"
    found=
    for p in $(win_web_processes "$pid"); do [[ "$not" == *" $p "* ]] || found+="$p "; done
    [[ -n $found ]] && { echo "${found% }"; return 0; }
    sleep 0.1
  done
  fail "pid $pid started no new web process (still: $(win_web_processes "$pid" | tr '\n' ' '))"
}
