# A config.toml nested far past what the client parses (40,000 header
# parts, which overflowed toml++'s stack): signed in, the home screen opens
# and reads the set-up state, and the sign-in's configure keeps the user's
# exact bytes in a backup.
source "$(dirname "$0")/lib.sh"
win_init deep_config
codex_dir="$HOME/.codex"
mkdir -p "$codex_dir"
deep="$WIN_TMP/deep.toml"
{
  printf 'model = "o3"\n['
  printf 'a.%.0s' $(seq 39999)
  printf 'a]\nx = 1\n'
} >"$deep"
[[ $(grep -o 'a' "$deep" | wc -l) -eq 40000 ]] || fail "the fixture does not hold 40,000 header parts"
cp "$deep" "$codex_dir/config.toml"

win_start_gateway
win_start_app
w=$APP_W
app_sign_in "$w" "tester@example.com" 'Passw0rd!'
wait_for_request GET /api/user/self
# The home screen reads the state and starts a configure; the client has to
# live through both (checked before any screenshot: import can hang on a
# window that has gone).
for _ in $(seq 1200); do
  kill -0 "$APP_PID" 2>/dev/null || fail "the client ended: $(tail -c 2000 "$WIN_TMP/app.err")"
  grep -qF "http://127.0.0.1:$GW_PORT/v1" "$codex_dir/config.toml" 2>/dev/null && break
  sleep 0.1
done
grep -qF "http://127.0.0.1:$GW_PORT/v1" "$codex_dir/config.toml" || fail "configure never wrote config.toml"
# The home frame's heading "主页".
wait_for_cjk "$w" deep-config-home 262 32 56 30 2
assert_not_blank "$WIN_SHOT"

# The configure wrote a fresh file of ours and kept the deep one in a backup.
backup=
for _ in $(seq 100); do
  backup=$(find "$codex_dir" -maxdepth 1 -name 'config.toml.bak-*' | head -n1)
  [[ -n $backup ]] && break
  sleep 0.1
done
[[ -n $backup ]] || fail "no backup of the deep config.toml in $codex_dir: $(ls -A "$codex_dir")"
cmp -s "$deep" "$backup" || fail "the backup $(basename "$backup") does not hold the user's exact bytes"
grep -qF 'a.a' "$codex_dir/config.toml" && fail "the written config.toml kept part of the deep file"

# Still running and answering: the self-test reads the state again, and the
# home frame comes back.
probes=$(gw_count GET /v1/models)
app_tab "$w" selftest
wait_for_more GET /v1/models "$probes"
win_screenshot "$w" deep-config-selftest >/dev/null
app_tab "$w" home
wait_for_cjk "$w" deep-config-home-again 262 32 56 30 2
kill -0 "$APP_PID" 2>/dev/null || fail "the client ended: $(tail -c 2000 "$WIN_TMP/app.err")"
note ok
