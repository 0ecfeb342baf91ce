#!/usr/bin/env bash
# Installs every Debian package that building, testing and benchmarking pelpak need.
# Safe to run again: packages already present are left as they are.
set -euo pipefail

packages=(
  build-essential cmake ninja-build clang libclang-rt-14-dev pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
  libsdl2-dev libpng-dev libfreetype-dev libfontconfig-dev libcurl4-openssl-dev libffi-dev
  libjpeg62-turbo-dev libvorbis-dev libbox2d-dev
  xvfb xauth xdotool libgl1-mesa-dri mesa-utils fonts-dejavu-core lua5.4 python3 csound
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "install-deps: installing ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
