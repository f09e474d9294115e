# The page's looks in the product's own web view (WebKitGTK), where they can
# differ from Chromium: text selection, the colour emoji of the low-quota
# banner, and the gap between the home header buttons and that banner.
source "$(dirname "$0")/lib.sh"
win_init page_styles
win_start_gateway
gw=$GW_ORIGIN
# An account with a tenth of its quota left: the home screen shows the banner.
curl -sf -X POST "$gw/__fake/script" --data-binary '{"method":"GET","path":"/api/user/self","status":200,"body":"{\"success\":true,\"message\":\"\",\"data\":{\"id\":1,\"username\":\"tester\",\"display_name\":\"tester\",\"email\":\"tester@example.com\",\"role\":1,\"status\":1,\"quota\":100,\"used_quota\":900,\"request_count\":42,\"group\":\"default\",\"created_time\":1700000000}}"}' >/dev/null ||
  fail "the fake gateway took no script"
win_start_app
w=$APP_W

# primary: the X primary selection, which WebKitGTK fills with selected text.
primary() { xclip -o -selection primary 2>/dev/null || true; }
triple_click() {
  xdotool mousemove --window "$1" "$2" "$3" click --repeat 3 --delay 80 1
  sleep 0.5
}

# Text selection is off for the page: the tagline cannot be selected.
triple_click "$w" 480 99
assert_eq "$(primary)" "" "the tagline was selectable"

# ...but the new password after a reset can be.
win_click "$w" 604 330
win_fill "$w" 480 208 "tester@example.com"
win_key "$w" Escape
win_fill "$w" 480 340 "reset-token-1"
win_click "$w" 480 465
wait_for_request POST /api/user/reset
wait_for_cjk "$w" page-styles-reset 331 509 66 20 5
triple_click "$w" 392 547
for _ in $(seq 30); do [[ "$(primary | tr -d '\n')" == "NewPassw0rd!" ]] && break; sleep 0.1; done
assert_eq "$(primary | tr -d '\n')" "NewPassw0rd!" "the new password was not selectable"

# Signed in with the new password, from the button under the banner.
win_resize "$w" 960 760
win_click "$w" 480 666
win_click "$w" 480 382
wait_for_request GET /api/user/self
wait_for_cjk "$w" page-styles-home 262 32 56 30 2
shot=$WIN_SHOT

# column PNG X / row PNG Y: "position RRGGBB" per pixel of one column or row.
pixels() { convert "$1" -crop "$2" +repage -depth 8 txt:- | sed -n 's/^\([0-9]*\),\([0-9]*\): .*#\([0-9A-F]\{6\}\).*/\1 \2 \3/p'; }
column() { pixels "$1" "1x$(identify -format %h "$1")+$2+0" | awk '{print $2, $3}'; }
row() { pixels "$1" "$(identify -format %w "$1")x1+0+$2" | awk '{print $1, $3}'; }
# first_run LIST COLOUR FROM: "start end" of the first run of COLOUR at or after FROM.
first_run() { awk -v c="$2" -v from="$3" '$1 >= from && $2 == c { if (s == "") s = $1; e = $1; next } s != "" { exit } END { print s, e }' <<<"$1"; }

# The low-quota banner: the first soft-yellow run down the content column.
read -r top bottom <<<"$(first_run "$(column "$shot" 600)" FEF7E0 120)"
[[ -n "$top" ]] || fail "no low-quota banner in $shot"
read -r left right <<<"$(awk '$2 == "FEF7E0" { if (l == "") l = $1; r = $1 } END { print l, r }' <<<"$(row "$shot" $(((top + bottom) / 2)))")"

# Its "⚠️" draws in colour: a colour glyph has many pixels off the blend of
# the banner's yellow and its brown text, while a missing-glyph box or a
# monochrome fallback is drawn in the text colour alone.
off_blend=$(convert "$shot" -crop "28x$((bottom - top - 16))+$((left + 12))+$((top + 8))" +repage -depth 8 txt:- |
  sed -n 's/.*: (\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p' | awk '
  BEGIN { br = 254; bg = 247; bb = 224; dr = 176 - br; dg = 96 - bg; db = 0 - bb; dd = dr * dr + dg * dg + db * db }
  {
    t = (($1 - br) * dr + ($2 - bg) * dg + ($3 - bb) * db) / dd; if (t < 0) t = 0; if (t > 1) t = 1
    er = $1 - (br + t * dr); eg = $2 - (bg + t * dg); eb = $3 - (bb + t * db)
    if (er * er + eg * eg + eb * eb > 48 * 48) n++
  }
  END { print n + 0 }')
note "banner $left..$right x $top..$bottom; emoji pixels off the text colour: $off_blend"
((off_blend >= 40)) || fail "the ⚠️ of the low-quota banner draws without colour ($off_blend pixels) in $shot"

# The header's buttons end 12 px above the banner (the 续费 button's right
# end lines up with the banner's).
btn_bottom=$(awk -v top="$top" '$1 < top && $2 == "188038" { b = $1 } END { print b }' <<<"$(column "$shot" $((right - 12)))")
[[ -n "$btn_bottom" ]] || fail "no 续费 button above the banner in $shot"
gap=$((top - btn_bottom - 1))
((gap >= 11 && gap <= 13)) || fail "the header buttons end $gap px above the low-quota banner, want 12"

# The developer view's copy: WebKitGTK grants a clipboard write that a click
# starts, so the whole key lands on the clipboard. (The refusal branch, with
# its one-click selectable key, cannot be reached from here; the browser
# journey drives it and checks that the built stylesheet keeps the
# -webkit-user-select spelling this engine reads, as the rules above show.)
app_tab "$w" help
win_click "$w" 885 158
wait_for_request GET /v1/models
for _ in $(seq 20); do
  # Until the key row has drawn, the click lands on nothing.
  win_click "$w" 895 302
  [[ "$(xclip -o -selection clipboard 2>/dev/null)" == sk-fakekey0123456789abcdef ]] && break
  sleep 0.5
done
assert_eq "$(xclip -o -selection clipboard 2>/dev/null)" sk-fakekey0123456789abcdef "clipboard after 复制"
win_screenshot "$w" page-styles-copied >/dev/null
note ok
