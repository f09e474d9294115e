# Signed in, through every tab of the real window against the fake gateway:
# redeem, self-test and fix-all, the developer view, restore, password change.
source "$(dirname "$0")/lib.sh"
win_init journey
win_start_gateway
win_start_app
w=$APP_W
codex="$HOME/.codex/config.toml"
zshenv="$HOME/.zshenv"
auth="$HOME/.tamri/auth.json"

app_sign_in "$w" "tester@example.com" 'Passw0rd!'
wait_for_request GET /api/user/self
wait_for_cjk "$w" journey-home 262 32 56 30 2
# Sign-in starts a configure; let it finish before the files are touched.
wait_for_file_text "$codex" "http://127.0.0.1:$GW_PORT/v1"
wait_for_file_text "$zshenv" 'TAMRI_API_KEY="sk-fakekey0123456789abcdef"'

# Redeem: the dialog, the top-up at the gateway, the toast.
win_click "$w" 798 174
wait_for_cjk "$w" journey-redeem-dialog 305 189 90 24 5
win_fill "$w" 480 325 "REDEEM-100"
# The toast lives 3 s, less than a loaded machine may take to grab and read
# a few screenshots: frames are grabbed from the click on and read afterwards.
frames="$WIN_TMP/toast-frames"
mkdir -p "$frames"
(
  i=0
  while [[ ! -e "$frames/stop" ]] && ((i < 400)); do
    import -window "$w" "$frames/$i.png" 2>/dev/null || true
    i=$((i + 1))
  done
) &
grabber=$!
win_click "$w" 480 388
wait_for_request POST /api/user/topup
grep -F '"path":"/api/user/topup"' "$GW_DIR/requests.jsonl" | grep -qF 'REDEEM-100' || fail "top-up without the code"
sleep 15
touch "$frames/stop"
wait "$grabber" || true
toast=
for f in $(ls "$frames" | grep -E '^[0-9]+\.png$' | sort -n); do
  [[ "$(cjk_cells "$frames/$f" 412 30 62 22)" == "4 0" ]] && { toast="$frames/$f"; break; }
done
[[ -n $toast ]] || fail "no frame of the 15 s after the top-up shows the toast (last: $(ls "$frames" | sort -n | tail -1))"
cp "$toast" "$WIN_SHOTS/journey-redeem-toast.png"
rm -rf "$frames"

# Self-test with the set-up broken, then fix-all repairs both files.
rm -f "$codex" "$zshenv"
probes=$(gw_count GET /v1/models)
app_tab "$w" selftest
wait_for_more GET /v1/models "$probes"
win_screenshot "$w" journey-selftest >/dev/null
for _ in $(seq 15); do
  # The button stays disabled while the self-test runs; ask again until done.
  win_click "$w" 765 149
  grep -qF "127.0.0.1:$GW_PORT" "$codex" 2>/dev/null && break
  sleep 2
done
wait_for_file_text "$codex" "base_url = \"http://127.0.0.1:$GW_PORT/v1\""
wait_for_file_text "$codex" 'model_provider = "tamri"'
wait_for_file_text "$zshenv" 'export TAMRI_API_KEY="sk-fakekey0123456789abcdef"'
win_screenshot "$w" journey-fixed >/dev/null

# Help: the developer view lists the gateway's models.
app_tab "$w" help
models=$(gw_count GET /v1/models)
win_click "$w" 885 158
wait_for_more GET /v1/models "$models"
wait_for_cjk "$w" journey-help-developer 289 398 72 24 5
# Its Base URL is the gateway this process talks to, not the compiled-in one:
# selected with a triple click, the X primary selection holds its text.
base_url=
for _ in $(seq 20); do
  xdotool mousemove --window "$w" 850 350 click --repeat 3 --delay 80 1
  sleep 0.5
  base_url=$(xclip -o -selection primary 2>/dev/null | tr -d '\n' || true)
  [[ -n $base_url ]] && break
done
assert_eq "$base_url" "$GW_ORIGIN/v1" "the developer view's Base URL"

# Restore takes our provider and key out again.
win_click "$w" 813 476
wait_for_file_lacking "$codex" "127.0.0.1:$GW_PORT"
wait_for_file_lacking "$zshenv" "TAMRI_API_KEY"
win_screenshot "$w" journey-restored >/dev/null

# Settings: change the password; the page signs out by itself.
app_tab "$w" settings
win_click "$w" 335 266
wait_for_cjk "$w" journey-settings-form 289 315 52 20 3
win_fill "$w" 580 361 'Passw0rd!' secret
win_fill "$w" 580 445 'Better0Pass' secret
win_fill "$w" 580 529 'Better0Pass' secret
win_click "$w" 335 582
wait_for_request PUT /api/user/self
wait_for_file_text "$auth" '"token":null'
wait_for_cjk "$w" journey-signed-out 310 160 60 22 2

# The new password signs in (the e-mail stays filled in).
logins=$(gw_count POST /api/user/login)
app_sign_in "$w" "" 'Better0Pass'
wait_for_more POST /api/user/login "$logins"
wait_for_file_lacking "$auth" '"token":null'
wait_for_cjk "$w" journey-home-again 262 32 56 30 2
note ok
