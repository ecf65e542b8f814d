#!/usr/bin/env bash
# Installs the Debian packages Quondrel needs; does nothing when they are all present.
# Usage: scripts/install-deps.sh run|test
# xdg-utils is the desktop launcher the program opens its help, links and folders through.
set -euo pipefail
mode=${1:-run}
pkgs=(g++ cmake ninja-build pkg-config
      xdg-utils
      qt6-base-dev libgl-dev
      libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev
      libjpeg62-turbo-dev)
if [ "$mode" = test ]; then
  pkgs+=(libgtest-dev libgmock-dev
         clang libclang-rt-14-dev
         ffmpeg dvdauthor lsdvd genisoimage udftools mjpegtools twolame sox mpeg2dec
         liba52-0.7.4-dev a52dec python3 xvfb xauth bc faketime time clang-format)
fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages: ${missing[*]} (run as root to install them)" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
