#!/usr/bin/env bash
# Installs what building, running and testing Talerwerk needs on Debian 12.
# Quick when everything is present: apt-get runs only for missing packages.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake g++ pkg-config
  libboost-dev libsqlite3-dev libssl-dev libcrypt-dev libyaml-cpp-dev libfmt-dev
  libxml2-dev libqrencode-dev libpq-dev libgtest-dev libgmock-dev sqlite3 media-types faketime
)
if [ "${1:-}" = "--test" ]; then
  # postgresql: the test command's throw-away cluster (scripts/pg_cluster.sh).
  packages+=(postgresql chromium clang libclang-rt-14-dev nginx-light wrk curl openssl systemd dpkg-dev)
  # Node.js may come from elsewhere than Debian (with its own npm): install
  # Debian's only when no node is on PATH.
  command -v node >/dev/null 2>&1 || packages+=(nodejs)
  command -v npm >/dev/null 2>&1 || packages+=(npm)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ "${1:-}" = "--test" ] && [ ! -d tests/browser/node_modules/playwright-core ]; then
  (cd tests/browser && npm ci --no-audit --no-fund --loglevel=error)
fi
