# The page's looks in the product's own web view (WebKitGTK), where they can
# differ from Chromium: text selection, the e-mail suggestions scrolling to
# their highlight, the colour emoji of the low-quota banner, and the gaps
# under the home header buttons, the 未安装 tag, a check's detail line and
# the 更新 row.
source "$(dirname "$0")/lib.sh"
win_init page_styles
win_start_gateway
gw=$GW_ORIGIN
# An account with a tenth of its quota left: the home screen shows the banner.
curl -sf -X POST "$gw/__fake/script" --data-binary '{"method":"GET","path":"/api/user/self","status":200,"body":"{\"success\":true,\"message\":\"\",\"data\":{\"id\":1,\"username\":\"tester\",\"display_name\":\"tester\",\"email\":\"tester@example.com\",\"role\":1,\"status\":1,\"quota\":100,\"used_quota\":900,\"request_count\":42,\"group\":\"default\",\"created_time\":1700000000}}"}' >/dev/null ||
  fail "the fake gateway took no script"
win_start_app
w=$APP_W

# column PNG X / row PNG Y: "position RRGGBB" per pixel of one column or row.
pixels() { convert "$1" -crop "$2" +repage -depth 8 txt:- | sed -n 's/^\([0-9]*\),\([0-9]*\): .*#\([0-9A-F]\{6\}\).*/\1 \2 \3/p'; }
column() { pixels "$1" "1x$(identify -format %h "$1")+$2+0" | awk '{print $2, $3}'; }
row() { pixels "$1" "$(identify -format %w "$1")x1+0+$2" | awk '{print $1, $3}'; }
# first_run LIST COLOUR FROM: "start end" of the first run of COLOUR at or after FROM.
first_run() { awk -v c="$2" -v from="$3" '$1 >= from && $2 == c { if (s == "") s = $1; e = $1; next } s != "" { exit } END { print s, e }' <<<"$1"; }

# primary: the X primary selection, which WebKitGTK fills with selected text.
primary() { xclip -o -selection primary 2>/dev/null || true; }
triple_click() {
  xdotool mousemove --window "$1" "$2" "$3" click --repeat 3 --delay 80 1
  sleep 0.5
}

# Text selection is off for the page: the tagline cannot be selected.
triple_click "$w" 480 99
assert_eq "$(primary)" "" "the tagline was selectable"

# The e-mail suggestions: Up wraps the highlight to the last entry, below the
# list's 216 px; the list scrolls to show it (on its soft background, at the
# list's bottom), and Enter picks that address.
win_fill "$w" 480 208 "tester"
win_key "$w" Up
# The field's text lands before the page has drawn it, and the password
# field's border and the panel's edge under the field share the list's line
# colour: a frame counts only once the first line-coloured row under the
# field opens a block of the list's height with no other line inside (the
# password field's border, 44 px, cannot), and then only once the highlight
# has left the first entry. Until the time is out every other frame is a
# frame drawn too early.
list_top= list_bottom= lit_top= lit_bottom=
for _ in $(seq 240); do
  shot=$(win_screenshot "$w" page-styles-suggestions)
  col=$(column "$shot" 600)
  # The first line-coloured run under the field and the next one after it.
  read -r list_top list_bottom <<<"$(awk '$1 > 232 && $2 == "E8EAED" { if (t == "") { t = e = $1; next } if ($1 == e + 1) { e = $1; next } print t, $1; exit }' <<<"$col")"
  lit_top= lit_bottom=
  if [[ -n $list_bottom ]] && ((list_bottom - list_top >= 200)); then
    read -r lit_top lit_bottom <<<"$(awk -v t="$list_top" -v b="$list_bottom" '$1 > t && $1 < b && $2 == "F6F8FA" { if (s == "") s = $1; e = $1 } END { print s, e }' <<<"$col")"
    # Until Up has been drawn the first entry, at the list's top, is lit.
    [[ -n $lit_top ]] && ((lit_top > list_top + 10)) && break
  fi
  sleep 0.5
done
note "suggestions ${list_top:-none}..${list_bottom:-none}, highlight ${lit_top:-none}..${lit_bottom:-none}"
[[ -n $list_bottom ]] && ((list_bottom - list_top >= 200)) || fail "no suggestion list of 216 px under the e-mail field in $shot"
[[ -n $lit_top ]] || fail "after Up the highlighted suggestion is outside the list's visible part in $shot"
((lit_top > list_top + 10)) || fail "after Up the first suggestion is still lit in $shot"
((lit_bottom >= list_bottom - 10)) || fail "the last suggestion is lit at $lit_top..$lit_bottom, not at the list's bottom ($list_bottom)"
win_key "$w" Return
assert_eq "$(win_field_text "$w")" "tester@icloud.com" "the e-mail field after Enter"
# Empty again for the reset below.
xdotool key --clearmodifiers ctrl+a BackSpace
win_key "$w" Escape

# The new password after a reset, though, can be selected.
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

# The ChatGPT panel's 未安装 tag (soft grey, at the panel's right end) ends
# 12 px above its not-installed banner, the next yellow run in that column.
col=$(column "$shot" $((right - 20)))
read -r tag_bottom chatgpt_top <<<"$(awk -v from="$bottom" '$1 > from && $2 == "F6F8FA" { g = $1 } $1 > from && $2 == "FEF7E0" && g != "" { print g, $1; exit }' <<<"$col")"
[[ -n "$chatgpt_top" ]] || fail "no 未安装 tag above a banner in the ChatGPT panel of $shot"
gap=$((chatgpt_top - tag_bottom - 1))
note "未安装 tag ends at $tag_bottom, its banner starts at $chatgpt_top"
((gap >= 11 && gap <= 13)) || fail "the 未安装 tag ends $gap px above the not-installed banner, want 12"

# The self-test: ChatGPT is missing here, so its check offers 去安装 under
# its detail line. The button's top border (the first row of the button's
# straight edge in that colour) lies the title's 19.5 px line, the detail's
# 18 px and a 6 px gap below the check's top; the red dot, 1 px below that
# top, has its centre 13 px below it: 30.5 px apart (24.5 while they touch).
# The dot's centre is the middle of its red run in a column left of its ✕.
app_tab "$w" selftest
dot_x=295
for _ in $(seq 240); do
  shot=$(win_screenshot "$w" page-styles-selftest)
  red=$(convert "$shot" -crop "1x300+$dot_x+160" +repage -depth 8 txt:- |
    sed -n 's/^0,\([0-9]*\): (\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3 \4/p' |
    awk '$2 > 200 && $3 < 120 && $4 < 110 { if (t == "") t = $1; else if ($1 > b + 1) exit; b = $1 } END { if (t != "") print t + 160, b + 160 }')
  [[ -n $red ]] && break
  sleep 0.5
done
read -r dot_top dot_bottom <<<"$red"
[[ -n "$dot_top" ]] || fail "no failed check with a red dot in $shot"
btn_top=$(convert "$shot" -crop "80x120+327+$dot_top" +repage -depth 8 txt:- |
  sed -n 's/^\([0-9]*\),\([0-9]*\): .*#\([0-9A-F]\{6\}\).*/\1 \2 \3/p' |
  awk '$3 == "E8EAED" { n[$2]++ } END { for (y = 0; y < 120; y++) if (n[y] >= 30) { print y; exit } }')
[[ -n "$btn_top" ]] || fail "no 去安装 button under the first check in $shot"
btn_top=$((btn_top + dot_top))
apart=$((2 * btn_top - dot_top - dot_bottom))
note "dot $dot_top..$dot_bottom, 去安装 button's top border at $btn_top"
((apart >= 59 && apart <= 63)) || fail "去安装 starts $apart half pixels below the dot's centre, want 61 (49 while the detail line touches it)"

# The settings screen with a newer version on offer: the 更新 row's divider
# ends 8 px above the release notes' banner.
curl -sf -X POST "$gw/__fake/script" --data-binary '{"method":"GET","path":"/download/latest.json","status":200,"body":"{\"version\":\"9.9.9\",\"notes\":\"测试更新说明\"}"}' >/dev/null ||
  fail "the fake gateway took no script"
app_tab "$w" settings
notes_top=
for _ in $(seq 240); do
  shot=$(win_screenshot "$w" page-styles-settings)
  col=$(column "$shot" 600)
  read -r notes_top _ <<<"$(first_run "$col" FEF7E0 120)"
  [[ -n $notes_top ]] && break
  sleep 0.5
done
[[ -n "$notes_top" ]] || fail "no release notes banner on the settings screen in $shot"
divider=$(awk -v top="$notes_top" '$1 < top && $2 == "E8EAED" { d = $1 } END { print d }' <<<"$col")
[[ -n "$divider" ]] || fail "no row divider above the release notes in $shot"
gap=$((notes_top - divider - 1))
note "更新 row divider at $divider, notes banner from $notes_top"
((gap >= 7 && gap <= 9)) || fail "the 更新 row's divider ends $gap px above the release notes, want 8"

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
