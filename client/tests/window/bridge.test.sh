# The fixture page calls through the real bridge; the window's own geometry.
source "$(dirname "$0")/lib.sh"
win_init bridge

out=$WIN_TMP/fixture.out
win_start "$out" "$WIN_TMP/fixture.err" "$TAMRI_FIXTURE_DIR/shell_fixture" bridge
pid=$WIN_LAST_PID
w=$(win_find "$pid")
wait_for_line "$out" "REPORT "

# Answers as the page saw them.
# The text comes back unchanged, line separator included (it must not break the answer script).
assert_contains "$out" '"sync":{"ok":true,"value":{"echo":"你好 \"quoted\" '$'\u2028''","main_thread":true}}'
assert_contains "$out" '"async":{"ok":true,"value":{"main_thread":false,"worker":true}}'
assert_contains "$out" '"error":{"ok":false,"value":{"code":"fixture_code","message":"出错了 fixture"}}'
assert_contains "$out" '"dropped":{"ok":false,"value":"command ended without an answer"}'
assert_contains "$out" '"unknown":{"ok":false,"value":"command fx_no_such_command not found"}'
assert_contains "$out" '"fileUrl":{"ok":false,"value":"Not allowed to open url file:///etc/passwd"}'
assert_contains "$out" '"httpsUrl":{"ok":true,"value":null}'
assert_contains "$out" '"setTitle":{"ok":false,"value":"Command plugin:window|set_title not allowed by ACL"}'
assert_contains "$out" '"setSize":{"ok":false,"value":"Command plugin:window|set_size not allowed by ACL"}'
assert_contains "$out" '"toggleMax":{"ok":false,"value":"command plugin:window|internal_toggle_maximize not found"}'
assert_contains "$out" '"bridgeReplaced":false'
assert_contains "$out" 'OPEN https://example.com/a?b=1'
assert_not_contains "$out" 'OPEN file:'
# Plugin calls never reach the command handler.
assert_not_contains "$out" 'CALL plugin:'

# The caller without the key was dropped before the handler (its message
# went out before fx_report, so it has been handled by now).
assert_contains "$out" 'REFUSED wrong invoke key'
assert_not_contains "$out" 'CALL fx_wrong_key'

# A target=_blank link goes to the opener, not to a new window.
xdotool mousemove --window "$w" 100 100 click 1
wait_for_line "$out" 'OPEN https://example.org/clicked?x=1' 20
assert_eq "$(win_count "$pid")" 1 "visible windows"

assert_eq "$(xdotool getwindowname "$w")" "Tamri" "window title"
assert_eq "$(win_inner_size "$w")" "960x640" "inner size at creation"
hints=$(xprop -id "$w" WM_NORMAL_HINTS)
grep -q 'minimum size: 820 by 560' <<<"$hints" || fail "no minimum size hint: $hints"
! grep -q 'maximum size' <<<"$hints" || fail "unexpected maximum size: $hints"

wait_for_not_blank "$w" bridge-fixture

win_resize "$w" 600 400
assert_eq "$(win_inner_size "$w")" "820x560" "size after asking for 600x400"
win_resize "$w" 1400 900
assert_eq "$(win_inner_size "$w")" "1400x900" "size after asking for 1400x900"

win_close "$w" "$pid"
assert_eq "$WIN_RC" 0 "fixture exit status"
assert_contains "$out" 'EXIT 0'
note ok
