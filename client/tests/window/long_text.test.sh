# Gateway messages without break points, in the product's own web view
# (WebKitGTK): a sign-in answered 502 with a 3,000-character run and a redeem
# rejection holding a long URL stay inside the banner, the dialog and the
# window, and nothing scrolls sideways; an ordinary message wraps as without
# the long-word rule. The page's layout is read with web/browser/text-fit.js,
# as the browser journeys read it in Chromium.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/probe.sh"
win_init long_text
win_start_gateway
measures="$(dirname "$0")/../../../web/browser/text-fit.js"
[[ -f $measures ]] || fail "no $measures"

# measure METHOD ARGS: calls text-fit.js's METHOD with the JSON array ARGS.
measure() {
  probe_eval "(() => {
const m = $(cat "$measures")
return m.$1(...$2);
})()"
}

gw_script() {
  curl -sf -X POST "$GW_ORIGIN/__fake/script" --data-binary "$1" >/dev/null || fail "the fake gateway took no script: $1"
}

assert_fits() {
  local fit=$1 min=$2 chars
  note "fit: $fit"
  [[ $fit =~ \"chars\":([0-9]+) ]] || fail "no measure: $fit"
  chars=${BASH_REMATCH[1]}
  ((chars >= min)) || fail "the box holds $chars characters, not the long message"
  [[ $fit == *'"ok":true'* ]] || fail "the text runs out of its box: $fit"
}

# --- sign-in answered 502 with a 3,000-character run ---
run=$(printf 'E%.0s' $(seq 3000))
gw_script "{\"method\":\"POST\",\"path\":\"/api/user/login\",\"status\":502,\"body\":\"$run\"}"
probe_start 1
app_sign_in "$APP_W" "tester@example.com" 'Passw0rd!'
wait_for_page "document.querySelector('.auth .banner.red')?.textContent.includes('HTTP 502')"
assert_fits "$(measure fit '[".auth .banner.red", [".auth", "body"]]')" 3000
win_screenshot "$APP_W" long-text-sign-in >/dev/null
probe_stop

# --- a redeem rejection holding a long URL ---
gw_script '{"method":"POST","path":"/api/user/login"}'
url="https://gw.example.com/topup/help?ticket=$(printf '9f3a6c1e%.0s' $(seq 120))&lang=zh-CN"
gw_script "{\"method\":\"POST\",\"path\":\"/api/user/topup\",\"status\":200,\"body\":\"{\\\"success\\\":false,\\\"message\\\":\\\"兑换失败，详情见 $url\\\"}\"}"
probe_start 2
email="tester@example.com"
[[ "$(probe_eval "document.querySelector('#auth-email').value")" == "\"$email\"" ]] && email=
app_sign_in "$APP_W" "$email" 'Passw0rd!'
redeem_button="[...document.querySelectorAll('[data-panel=\"quota\"] button')].find((b) => b.textContent.includes('兑换码'))"
wait_for_page "$redeem_button"
win_click "$APP_W" $(centre_of "$redeem_button")
wait_for_page "document.querySelector('.modal #redeem-code')"
win_fill "$APP_W" $(centre_of "document.querySelector('#redeem-code')") "BAD-0000"
confirm="document.querySelector('.modal .btn-primary')"
topups=$(gw_count POST /api/user/topup)
win_click "$APP_W" $(centre_of "$confirm")
wait_for_more POST /api/user/topup "$topups"
wait_for_page "document.querySelector('.modal .banner.gray')?.textContent.includes('https://gw.example.com/')"
assert_fits "$(measure fit '[".modal .banner.gray", [".modal", ".modal-mask"]]')" 1000
# Taller than the window, the dialog scrolls inside it.
inside=$(probe_eval "(() => { const r = document.querySelector('.modal').getBoundingClientRect(); return r.top >= 0 && r.bottom <= innerHeight; })()")
assert_eq "$inside" true "the dialog within the window's height"
win_screenshot "$APP_W" long-text-redeem >/dev/null

# An ordinary Chinese and English rejection wraps as without the rule.
gw_script '{"method":"POST","path":"/api/user/topup","status":200,"body":"{\"success\":false,\"message\":\"兑换码无效或已使用，请确认兑换码与合伙人提供的一致；The code was not accepted because it has already been used, please ask your partner for another one.\"}"}'
topups=$(gw_count POST /api/user/topup)
win_click "$APP_W" $(centre_of "$confirm")
wait_for_more POST /api/user/topup "$topups"
wait_for_page "document.querySelector('.modal .banner.gray')?.textContent.includes('already been used')"
sels='[".modal .banner.gray", ".modal > p:first-of-type"]'
# JSON.stringify keeps the members' order; the probe's own JSON would not.
now=$(measure lines "[$sels]")
note "lines: $now"
[[ $now =~ \"lines\":\[\[[^]]*\],\[ ]] || fail "the ordinary message does not wrap: $now"
same=$(probe_eval "(() => {
const m = $(cat "$measures")
const now = JSON.stringify(m.lines($sels));
const without = JSON.stringify(m.linesWithout($sels));
return now === without ? 'same' : now + ' but without the rule ' + without;
})()")
assert_eq "$same" '"same"' "line boxes of ordinary text with and without the long-word rule"
probe_stop
note ok
