#!/usr/bin/env bash
# Installs, from Debian's packages, everything the build and the tests need.
# Runs apt-get only when something is missing, so a warm machine pays nothing.
set -euo pipefail

packages=(
  build-essential cmake make pkg-config
  libpoco-dev libboost-dev libboost-filesystem-dev librapidxml-dev libssl-dev
  libgtest-dev libgmock-dev
  juce-modules-source libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev
  libfreetype-dev libfontconfig1-dev
  xvfb xauth openssl curl
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
echo "Installing missing packages: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
