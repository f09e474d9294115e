# The real program: one window "Tamri" at 960x640 showing the embedded page,
# and exit status 0 once the window is closed.
source "$(dirname "$0")/lib.sh"
win_init app_start

bin="$TAMRI_BIN_DIR/tamri"
[[ -x "$bin" ]] || fail "no $bin (build the tamri target)"
win_start "$WIN_TMP/out" "$WIN_TMP/err" "$bin"
pid=$WIN_LAST_PID
w=$(win_find "$pid")
assert_eq "$(xdotool getwindowname "$w")" "Tamri" "title before the page loads"
assert_eq "$(win_inner_size "$w")" "960x640" "inner size"
assert_eq "$(win_count "$pid")" 1 "visible windows"
xprop -id "$w" _NET_WM_ICON | grep -q 'Icon (32 x 32)' || fail "no 32x32 window icon"

# The page renders something other than a blank view once its script runs.
shot=
for _ in $(seq 60); do
  shot=$(win_screenshot "$w" app-start)
  if [[ $(convert "$shot" -format '%k' info:) -gt 8 ]]; then break; fi
  sleep 0.5
done
assert_not_blank "$shot"

win_close "$w" "$pid"
assert_eq "$WIN_RC" 0 "exit status after the window closed"
note ok
