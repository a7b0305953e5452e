#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need. Safe to run again.
set -euo pipefail

packages=(
  build-essential g++ cmake ninja-build ccache lld pkg-config git
  libsqlite3-dev sqlite3 libjsoncpp-dev rapidjson-dev libcurl4-openssl-dev libssl-dev openssl zlib1g-dev
  liblog4cpp5-dev libmbedtls-dev
  libglib2.0-dev libgtk-3-dev libwebkit2gtk-4.1-dev libxtst-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xauth trayer openbox xcompmgr xfwm4 xfconf icewm fluxbox x11-utils dbus-daemon tzdata locales fonts-noto-cjk python3 ca-certificates curl
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -q
  $sudo_cmd apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
