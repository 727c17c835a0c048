#!/usr/bin/env bash
# Installs what building, running and testing ORNAKI Bovara needs: Debian packages that are missing
# (without recommends) and the npm packages pinned by package-lock.json. Safe to run again: it skips
# what is already there. `setup.sh fuzz` installs instead what the fuzz targets need: clang, its
# libFuzzer and sanitizer runtimes, and the few libraries the fuzzed sources use.
set -euo pipefail
cd "$(dirname "$0")/.."

MODE=${1:-all}
if [[ $MODE == fuzz ]]; then
    PACKAGES=(clang libclang-rt-14-dev cmake make pkg-config libboost-json1.81-dev libssl-dev libicu-dev)
else
    PACKAGES=(
        g++ cmake make pkg-config
        libgtk-3-dev libwebkit2gtk-4.1-dev
        libsqlite3-dev sqlite3 libboost-json1.81-dev libcpp-httplib-dev libhpdf-dev libqrencode-dev
        libssl-dev libicu-dev libcurl4-openssl-dev
        libpq-dev postgresql-15
        libgtest-dev libgmock-dev libbenchmark-dev
        webkit2gtk-driver
        chromium xvfb xauth xdotool imagemagick poppler-utils zbar-tools fonts-urw-base35 fonts-noto-color-emoji
        desktop-file-utils dpkg-dev fakeroot lintian
        clang-format nodejs npm
    )
fi

missing=()
for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# node and npm may come from elsewhere than Debian: only ask for them when the commands are absent.
if command -v node >/dev/null && command -v npm >/dev/null; then
    filtered=()
    for p in "${missing[@]}"; do [[ $p == nodejs || $p == npm ]] || filtered+=("$p"); done
    missing=("${filtered[@]+"${filtered[@]}"}")
fi
if ((${#missing[@]})); then
    echo "Installation des paquets Debian : ${missing[*]}"
    SUDO=""
    [[ $(id -u) -eq 0 ]] || SUDO="sudo"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

[[ $MODE == fuzz ]] && exit 0

if [[ ! -d node_modules/htmx.org || ! -d node_modules/playwright-core || ! -d node_modules/selenium-webdriver || package-lock.json -nt node_modules/.package-lock.json ]]; then
    npm ci --no-audit --no-fund --loglevel=error
fi
