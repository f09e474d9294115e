#!/usr/bin/env bash
# Installs everything the build and the tests need. Safe to run again: it
# only touches apt when a package is missing and npm when the lock changed.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  build-essential cmake pkg-config git
  libwebkit2gtk-4.1-dev libgtk-3-dev libgl1-mesa-dri
  libcurl4-openssl-dev nlohmann-json3-dev libtomlplusplus-dev libbrotli-dev
  libcpp-httplib-dev libgtest-dev libgmock-dev googletest
  clang libclang-rt-dev clang-format
  curl xvfb xauth xdotool xclip x11-utils imagemagick fonts-noto-cjk fonts-noto-color-emoji
  locales
  chromium nodejs npm
)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# The machine may carry its own newer node/npm outside apt; keep those.
if command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1; then
  filtered=()
  for p in "${missing[@]}"; do [[ "$p" == nodejs || "$p" == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi
if ((${#missing[@]})); then
  echo "install-deps: apt-get install ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# npm ci only when the lock file differs from what was installed last.
if [[ -f web/package-lock.json ]]; then
  stamp=web/node_modules/.tamri-lock.sha256
  want=$(sha256sum web/package-lock.json | cut -d' ' -f1)
  if [[ ! -f "$stamp" || "$(cat "$stamp")" != "$want" ]]; then
    (cd web && npm ci --no-audit --no-fund --loglevel=error)
    echo "$want" > "$stamp"
  fi
fi
