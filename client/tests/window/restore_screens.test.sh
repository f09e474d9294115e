# In the product's own web view (WebKitGTK), signed in against the fake
# gateway: each screen opens at its top whatever the last one was scrolled
# to; a restore that cannot rewrite ~/.zshenv says what it left, and Help
# marks the restored file's model at once; a restore that can, says it is done.
#
# The start-up file is made unwritable by a file-size limit on the client's
# process, lowered only for the restore (prlimit): as root a read-only file is
# still writable, and a full disk would need a mount, which a test machine
# may not allow. The client ignores SIGXFSZ (inherited from here), so an
# oversized write fails with EFBIG as on a full disk instead of killing it.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/probe.sh"
trap '' XFSZ
win_init restore_screens
win_start_gateway
codex="$HOME/.codex/config.toml"
zshenv="$HOME/.zshenv"

# The user's own files: a small config.toml (its backup is copied back under
# the limit) and a large start-up file that the limit stops.
mkdir -p "$HOME/.codex"
printf 'model = "gpt-4.1"\n' >"$codex"
for i in $(seq 4000); do printf "alias tool%04d='/opt/tools/bin/tool%04d --verbose'\n" "$i" "$i"; done >"$zshenv"

probe_start 1
app_sign_in "$APP_W" "tester@example.com" 'Passw0rd!'
wait_for_file_text "$codex" "http://127.0.0.1:$GW_PORT/v1"
wait_for_file_text "$zshenv" 'export TAMRI_API_KEY="sk-fakekey0123456789abcdef"'

# --- each screen opens at its top ---
# at_top: the content area's scroll offset and whether the title shows.
at_top='(() => { const c = document.querySelector("main.content"); const t = c.querySelector(".page-title"); return t ? [c.scrollTop, t.getBoundingClientRect().top >= c.getBoundingClientRect().top] : "no title"; })()'
scroll_down='(() => { const c = document.querySelector("main.content"); c.scrollTop = c.scrollHeight; return c.scrollTop; })()'
# long_screen TAB: opens TAB and makes it long enough to scroll: the
# self-test's report, the password form. The other screens fit the window.
long_screen() {
  app_tab "$APP_W" "$1"
  case $1 in
    selftest) wait_for_page "document.querySelectorAll('.check').length === 7" ;;
    settings)
      win_click "$APP_W" $(centre_of "[...document.querySelectorAll('button')].find((b) => b.textContent === '修改密码')")
      wait_for_page "document.querySelectorAll('input[type=password]').length === 3"
      ;;
  esac
}
for pair in "selftest settings" "settings selftest" "selftest help" "settings home"; do
  read -r from to <<<"$pair"
  long_screen "$from"
  down=$(probe_eval "$scroll_down")
  ((down > 0)) || fail "$from does not scroll ($down)"
  app_tab "$APP_W" "$to"
  wait_for_page "document.querySelector('.nav-item.active')?.dataset.tab === '$to'"
  assert_eq "$(probe_eval "$at_top")" '[0,true]' "$to after $from scrolled down $down px"
done
win_screenshot "$APP_W" restore-screens-home-top >/dev/null

# --- a restore that cannot rewrite ~/.zshenv ---
app_tab "$APP_W" help
win_click "$APP_W" $(centre_of "document.querySelector('.switch')")
tags="[...document.querySelectorAll('.item .tag')].map((t) => t.className + ' ' + t.textContent).join('|')"
wait_for_page "document.querySelectorAll('.item .tag-gray').length === 3"
# configure wrote its own model, which the gateway does not list
assert_eq "$(probe_eval "$tags")" '"tag tag-gray gpt-5|tag tag-gray gpt-5-codex|tag tag-gray gpt-4.1"' "models before restore"
restore_button="[...document.querySelectorAll('button')].find((b) => b.textContent === '恢复 ChatGPT 账号模式')"
note_text="[...document.querySelectorAll('.item')].find((r) => r.querySelector('.k')?.textContent === '本地配置')?.querySelector('.note')?.textContent ?? ''"
left='恢复未完成：TAMRI_API_KEY 仍在 ~/.zshenv 中导出，请检查文件权限与磁盘空间后重试'
done_text='已恢复账号登录模式，请 Cmd+Q 彻底退出 ChatGPT 后重开'
# The limit holds for the probe's own output file too: leave it room.
limit=$(($(stat -c %s "$PROBE_OUT") + 65536))
(($(stat -c %s "$zshenv") > 2 * limit)) || fail "the start-up file is not larger than the limit $limit"
prlimit --pid "$PROBE_PID" --fsize="$limit:" || fail "cannot lower the client's file-size limit"
win_click "$APP_W" $(centre_of "$restore_button")
wait_for_page "($note_text) !== ''"
assert_eq "$(probe_eval "$note_text")" "\"$left\"" "the note beside the restore button"
assert_contains "$zshenv" 'export TAMRI_API_KEY=' "the export line was to stay (the limit did not bite)"
assert_eq "$(cat "$codex")" 'model = "gpt-4.1"' "config.toml is the backup's copy"
# read again without leaving Help
wait_for_page "document.querySelector('.item .tag-green')?.textContent === 'gpt-4.1 · 当前'"
assert_eq "$(probe_eval "$tags")" '"tag tag-gray gpt-5|tag tag-gray gpt-5-codex|tag tag-green gpt-4.1 · 当前"' "models after restore"
assert_eq "$(probe_eval "document.querySelector('.switch.on') !== null")" true "still the same visit"
win_screenshot "$APP_W" restore-screens-left >/dev/null

# --- the same restore once the file can be rewritten ---
prlimit --pid "$PROBE_PID" --fsize=unlimited: || fail "cannot raise the client's file-size limit again"
win_click "$APP_W" $(centre_of "$restore_button")
wait_for_page "($note_text) === '$done_text'"
assert_not_contains "$zshenv" 'TAMRI_API_KEY' "the export line after the second restore"
assert_contains "$zshenv" "alias tool4000=" "the user's own lines"
win_screenshot "$APP_W" restore-screens-done >/dev/null
probe_stop
note ok
