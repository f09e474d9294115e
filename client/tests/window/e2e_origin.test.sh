# The e2e build is pointed at its fake gateway at run time, and only it: it
# refuses to start without a loopback origin, and the product reads no such
# variable at all.
source "$(dirname "$0")/lib.sh"
win_init e2e_origin

e2e="$TAMRI_BIN_DIR/tamri-e2e"
[[ -x "$e2e" ]] || fail "no $e2e (build the tamri-e2e target)"
for value in "" "https://api.example.com" "http://127.0.0.1:" "http://127.0.0.1:99999" "http://127.0.0.1:8080/" \
  "http://10.0.0.1:8080"; do
  rc=0
  if [[ -z "$value" ]]; then
    timeout 60 "$e2e" >"$WIN_TMP/out" 2>"$WIN_TMP/err" || rc=$?
  else
    TAMRI_E2E_GATEWAY_ORIGIN=$value timeout 60 "$e2e" >"$WIN_TMP/out" 2>"$WIN_TMP/err" || rc=$?
  fi
  assert_eq "$rc" 2 "exit status of tamri-e2e with TAMRI_E2E_GATEWAY_ORIGIN='$value'"
  assert_contains "$WIN_TMP/err" "TAMRI_E2E_GATEWAY_ORIGIN must be the fake gateway's origin"
  assert_not_contains "$WIN_TMP/err" "api.example.com" "the refused value was echoed"
done
assert_eq "$(xdotool search --name 'Tamri' 2>/dev/null | wc -l)" 0 "windows on the display"

# The name is compiled into the test build only.
grep -qaF TAMRI_E2E_GATEWAY_ORIGIN "$e2e" || fail "tamri-e2e does not mention the variable it reads"
! grep -qaF TAMRI_E2E_GATEWAY_ORIGIN "$TAMRI_BIN_DIR/tamri" || fail "the product executable reads TAMRI_E2E_GATEWAY_ORIGIN"
note ok
