# A fault while the context is built stops the process at once: its message
# on standard error, abnormal termination, no window.
source "$(dirname "$0")/lib.sh"
win_init startup_failure

rc=0
timeout 60 "$TAMRI_FIXTURE_DIR/startup_fixture" >"$WIN_TMP/out" 2>"$WIN_TMP/err" || rc=$?
# 134 = 128 + SIGABRT: the process aborted rather than choosing a status.
assert_eq "$rc" 134 "exit status"
assert_contains "$WIN_TMP/err" "context fixture: the version text does not parse"
assert_eq "$(xdotool search --name 'Tamri' 2>/dev/null | wc -l)" 0 "windows on the display"
assert_eq "$(wc -c <"$WIN_TMP/out")" 0 "bytes on standard output"
note "ok with a failing context"

# The shell cannot run (no display): the fixed message with the shell's
# error, abnormal termination.
rc=0
env -u DISPLAY -u WAYLAND_DISPLAY timeout 60 "$TAMRI_BIN_DIR/tamri" >"$WIN_TMP/out2" 2>"$WIN_TMP/err2" || rc=$?
assert_eq "$rc" 134 "exit status without a display"
assert_contains "$WIN_TMP/err2" "error while running tamri application: failed to initialise GTK"
note "ok without a display"
