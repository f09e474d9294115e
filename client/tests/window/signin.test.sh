# Sign in from the real window against the fake gateway and land on the home frame.
source "$(dirname "$0")/lib.sh"
win_init signin
win_start_gateway
win_start_app
w=$APP_W

win_screenshot "$w" signin-empty >/dev/null
app_sign_in "$w" "tester@example.com" 'Passw0rd!'

wait_for_request POST /api/user/login
wait_for_request GET /api/user/self
auth="$HOME/.tamri/auth.json"
for _ in $(seq 100); do [[ -s "$auth" ]] && break; sleep 0.1; done
[[ -s "$auth" ]] || fail "no $auth after signing in"
grep -q '"token"' "$auth" || fail "auth.json holds no token: $(cat "$auth")"
# The home frame's heading "主页", drawn with CJK glyphs.
wait_for_cjk "$w" signin-home 262 32 56 30 2
assert_not_blank "$WIN_SHOT"
note ok
