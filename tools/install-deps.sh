#!/usr/bin/env bash
# Installs what building and running Lodrix needs on Debian 12, skipping what is there.
# Packages named as arguments are installed as well (tools/install-test-deps.sh names
# those only the tests need).
set -euo pipefail
# The library cleans message HTML with an HTML5 parser (libgumbo-dev). Lodview needs Qt 6 Widgets (its CMake files ask for the OpenGL headers of libgl-dev) and
# a font to draw with, also on the offscreen platform its tests and --screenshot use.
packages=(build-essential cmake ninja-build pkg-config libcli11-dev nlohmann-json3-dev
          libgumbo-dev
          qt6-base-dev libgl-dev fonts-dejavu-core "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
