#!/usr/bin/env bash
# Installs the Debian packages a build needs when they are missing.
# Usage: deps.sh [run|test]
set -euo pipefail
kind=${1:-run}
pkgs=(cmake ninja-build g++ qt6-base-dev libgl-dev libx11-dev libxtst-dev fonts-dejavu-core)
case "$kind" in
  # wine64: a .CT table is tried on a 64-bit Windows program under Wine (the test skips
  # without it).
  test) pkgs+=(clang clang-format libclang-rt-14-dev libgtest-dev libgmock-dev xvfb xauth iputils-ping
               wine64) ;;
esac
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  echo "Installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
else
  echo "Missing packages. Run this once, then try again:"
  echo "  sudo apt-get install -y ${missing[*]}"
  exit 1
fi
