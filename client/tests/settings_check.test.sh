#!/usr/bin/env bash
# Settings are checked where CMake reads them: each value below goes through
# a configure step exactly as `cmake -D<name>=<value>` (and scripts/run.sh)
# passes it. A bad one must stop the configure step naming the setting, the
# value and the rule; a good one must pass.
#
#   settings_check.test.sh <source dir>
set -uo pipefail
src=$(cd "${1:?usage: settings_check.test.sh <source dir>}" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Only the settings, as the top-level CMakeLists.txt reads them, without the
# compiler checks: a fraction of a second per configure.
mkdir "$tmp/project"
cat >"$tmp/project/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.25)
include("$src/cmake/TamriSettings.cmake")
project(settings_check NONE)
EOF

failed=0
n=0
fail() {
  echo "FAIL: $*"
  failed=1
}
# White space runs as one space: CMake wraps its messages.
squash() { printf '%s' "$1" | tr -s ' \t\n' ' '; }

# configure <project dir> [-Dname=value ...]: sets out and rc.
configure() {
  local dir=$1
  shift
  n=$((n + 1))
  rc=0
  out=$(cmake -S "$dir" -B "$tmp/b$n" "$@" 2>&1) || rc=$?
}

# name | value | what the rule in the message must say ("" for a good value).
# (CMake itself drops white space at the end of a -D value.)
generic="with no white space, quotes, control characters, ';' or non-ASCII characters"
origin="the gateway's origin, https://host[:port] (http:// only for a loopback host"
download="an https:// URL (http:// only for a loopback host: 127.0.0.0/8, localhost, [::1]), with no query and no trailing slash"
page="an https:// URL."
address="an e-mail address"
cases=(
  "api_base_url|https://gw.example.com|"
  "api_base_url|https://GW.example.com:8443|"
  "api_base_url|https://10.0.0.5|"
  "api_base_url|http://127.0.0.1:18080|"
  "api_base_url|http://127.255.0.9|"
  "api_base_url|http://localhost:3000|"
  "api_base_url|http://[::1]:8080|"
  "api_base_url|https://gw.example.com/|$origin"
  "api_base_url|https://gw.example.com/api|$origin"
  "api_base_url|https://gw.example.com?x=1|$origin"
  "api_base_url|http://gw.example.com|$origin"
  "api_base_url|http://128.0.0.1|$origin"
  "api_base_url|http://localhost.example.com|$origin"
  "api_base_url|http://[::2]|$origin"
  "api_base_url|ftp://gw.example.com|$origin"
  "api_base_url|gw.example.com|$origin"
  "api_base_url|https://|$origin"
  "api_base_url|https://gw.example.com:|$origin"
  "api_base_url|https://gw.example.com:0|$origin"
  "api_base_url|https://gw.example.com:65536|$origin"
  "api_base_url|https://user@gw.example.com|$origin"
  "api_base_url|https://256.1.1.1|$origin"
  "api_base_url|https://gw..example.com|$origin"
  "api_base_url|https://-gw.example.com|$origin"
  "api_base_url||$generic"
  "api_base_url|https://gw.example.com\"|$generic"
  "api_base_url|https://gw.example.com'|$generic"
  "api_base_url|https://gw.example.com;rm -rf x|$generic"
  "api_base_url|https://gw .example.com|$generic"
  "api_base_url| https://gw.example.com|$generic"
  "api_base_url|https://gw"$'\t'".example.com|$generic"
  "api_base_url|https://gw.example.com"$'\n'"|$generic"
  "api_base_url|https://gw"$'\x01'".example.com|$generic"
  "api_base_url|https://gwé.example.com|$generic"
  "download_base_url|https://dl.example.com|"
  "download_base_url|https://dl.example.com/tamri/stable|"
  "download_base_url|http://127.0.0.1:9/download|"
  "download_base_url|https://dl.example.com/|$download"
  "download_base_url|https://dl.example.com/tamri/|$download"
  "download_base_url|https://dl.example.com//tamri|$download"
  "download_base_url|https://dl.example.com/a?b=1|$download"
  "download_base_url|http://dl.example.com/tamri|$download"
  "download_base_url|https://dl.example.com/a\\b|$download"
  "download_base_url|https://dl.example.com/\`x\`|$generic"
  "chatgpt_download_page_url|https://openai.com/chatgpt/download/|"
  "chatgpt_download_page_url|https://example.com/p?x=1&y=2#top|"
  "chatgpt_download_page_url|http://openai.com/chatgpt/download/|$page"
  "chatgpt_download_page_url|http://127.0.0.1/download|$page"
  "chatgpt_download_page_url|openai.com/chatgpt/download/|$page"
  "chatgpt_download_page_url|https://openai.com/a\\b|$page"
  "chatgpt_download_page_url|https://openai.com/it's|$generic"
  "support_email|support@tamri.example|"
  "support_email|help.desk+tamri@mail.example.co|"
  "support_email|support.tamri.example|$address"
  "support_email|support@|$address"
  "support_email|@tamri.example|$address"
  "support_email|support@localhost|$address"
  "support_email|a@b@tamri.example|$address"
  "support_email|support@tamri.example.|$address"
  "support_email|mailto:support@tamri.example|$address"
  "support_email|help desk@tamri.example|$generic"
)

# Nothing given: the defaults of client/settings.json pass.
configure "$tmp/project"
((rc == 0)) || fail "the defaults of client/settings.json are refused: $out"

for row in "${cases[@]}"; do
  IFS='|' read -r -d '' name value rule <<<"$row" || true
  rule=${rule%$'\n'}
  configure "$tmp/project" "-D$name=$value"
  shown=$(printf '%q' "$value")
  if [[ -z $rule ]]; then
    ((rc == 0)) || fail "$name=$shown is refused: $out"
    continue
  fi
  ((rc != 0)) || { fail "$name=$shown is accepted"; continue; }
  said=$(squash "$out")
  [[ $said == *"$(squash "Setting $name = \"$value\" given to CMake is not valid; it must be")"* ]] ||
    fail "$name=$shown: the message does not name the setting and the value: $out"
  [[ $said == *"$(squash "$rule")"* ]] || fail "$name=$shown: the message does not state the rule \"$rule\": $out"
done

# A bad default is found by whoever edits client/settings.json, whatever the
# cache holds.
mkdir -p "$tmp/edited/cmake" "$tmp/edited/client"
cp "$src/cmake/TamriSettings.cmake" "$tmp/edited/cmake/"
sed 's|"api_base_url": "[^"]*"|"api_base_url": "https://api.tamri.example/"|' "$src/client/settings.json" \
  >"$tmp/edited/client/settings.json"
sed "s|$src/cmake|$tmp/edited/cmake|" "$tmp/project/CMakeLists.txt" >"$tmp/edited/CMakeLists.txt"
configure "$tmp/edited" -Dapi_base_url=https://gw.example.com
said=$(squash "$out")
((rc != 0)) && [[ $said == *'Setting api_base_url = "https://api.tamri.example/" in client/settings.json is not valid'* ]] ||
  fail "a bad default in client/settings.json is not named: $out"

# The real build stops on a bad value too, before the compiler checks.
configure "$src" -Dapi_base_url=https://gw.example.com/
said=$(squash "$out")
((rc != 0)) && [[ $said == *'Setting api_base_url = "https://gw.example.com/" given to CMake is not valid'* ]] ||
  fail "the project's configure step does not stop on a bad api_base_url: $out"
[[ $out != *"compiler identification"* ]] || fail "the project's configure step checked the compilers before the settings"

((failed == 0)) && echo "ok: every value judged as its rule says"
exit $failed
