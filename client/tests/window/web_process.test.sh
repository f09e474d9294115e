# When the web process dies, the window loads its page again from the saved
# login and answers clicks; when it keeps dying, the client gives up with a
# message and a non-zero status instead of looping.
source "$(dirname "$0")/lib.sh"
win_init web_process
win_start_gateway
win_start_app
w=$APP_W
err=$WIN_TMP/app.err

app_sign_in "$w" "tester@example.com" 'Passw0rd!'
wait_for_request GET /api/user/self
wait_for_cjk "$w" web-process-home 262 32 56 30 2

# Killed once: the page comes back, signed in, and a click goes through.
old=$(wait_for_web_process "$APP_PID")
selves=$(gw_count GET /api/user/self)
note "killing web process $old"
kill -KILL $old
wait_for_line "$err" "tamri shell: the web process ended: it crashed or was killed"
wait_for_line "$err" "tamri shell: loading the page again"
new=$(wait_for_web_process "$APP_PID" "$old")
note "new web process $new"
# The fresh page asks the gateway for the account again: it really loaded.
wait_for_more GET /api/user/self "$selves"
wait_for_cjk "$w" web-process-home-again 262 32 56 30 2
probes=$(gw_count GET /v1/models)
app_tab "$w" selftest
wait_for_more GET /v1/models "$probes"
win_screenshot "$w" web-process-selftest >/dev/null
kill -0 "$APP_PID" 2>/dev/null || fail "the client ended after one crash of its web process"
win_close "$w" "$APP_PID"
assert_eq "$WIN_RC" 0 "exit status after one crash and a normal close"

# Killed again each time it comes back: after 3 reloads within a minute
# the 4th end stops the client. A slow machine may spread the kills over
# more than a minute and so allow more reloads; the count is read back.
# Each kill waits until the fresh page has called the gateway: a web process
# killed while WebKit's sandbox launcher still starts it takes the UI
# process down with it (a limit of WebKit's, not what this test is about).
selves=$(gw_count GET /api/user/self)
win_start_app
w=$APP_W
err=$WIN_TMP/app.err
wait_for_more GET /api/user/self "$selves"
kills=0
while ((kills < 20)); do
  selves=$(gw_count GET /api/user/self)
  pids=$(wait_for_web_process "$APP_PID")
  kill -KILL $pids
  kills=$((kills + 1))
  wait_for_count "$err" "tamri shell: the web process ended:" "$kills"
  for _ in $(seq 1200); do
    kill -0 "$APP_PID" 2>/dev/null || break
    (($(gw_count GET /api/user/self) > selves)) && break
    sleep 0.1
  done
  kill -0 "$APP_PID" 2>/dev/null || break
  (($(gw_count GET /api/user/self) > selves)) || fail "the page did not come back after kill $kills"
done
for _ in $(seq 300); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
kill -0 "$APP_PID" 2>/dev/null && fail "the client still runs after its web process was killed $kills times"
rc=0
wait "$APP_PID" || rc=$?
((rc != 0)) || fail "the client gave up with exit status 0"
ends=$(grep -cF "tamri shell: the web process ended:" "$err" || true)
reloads=$(grep -cF "tamri shell: loading the page again" "$err" || true)
((ends >= 4)) || fail "the client gave up after $ends ends of its web process:
$(cat "$err")"
assert_eq "$reloads" "$((ends - 1))" "reloads before giving up"
assert_contains "$err" "the web process ended 4 times within 60 s; not loading the page again"
note "gave up after $ends ends, exit status $rc"
note ok
