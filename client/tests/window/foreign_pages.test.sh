# A remote page and a file: page loaded into the window get no bridge, and
# their messages are refused even with the right invoke key.
source "$(dirname "$0")/lib.sh"
win_init foreign_pages

out=$WIN_TMP/fixture.out
win_start "$out" "$WIN_TMP/fixture.err" "$TAMRI_FIXTURE_DIR/shell_fixture" foreign
pid=$WIN_LAST_PID
w=$(win_find "$pid")
wait_for_line "$out" "REPORT "
wait_for_line "$out" "FIXTURE foreign pages done"

# No bridge, and no global of ours a script could answer calls through.
no_bridge='{"bridge":"undefined","added":[],"channel":true}'
assert_contains "$out" "TITLE foreign-done http: $no_bridge"
assert_contains "$out" "TITLE foreign-done file: $no_bridge"
# Each foreign page posted a command and an opener call with the real key.
wait_for_count "$out" "REFUSED not sent from the application's own page" 4 30
assert_not_contains "$out" "CALL fx_foreign"
assert_not_contains "$out" "OPEN https://foreign.example/"
assert_contains "$out" "OPEN https://example.com/a?b=1" "the fixture page's own opener call did not go through"

wait_for_not_blank "$w" foreign-file-page
note ok
