#!/usr/bin/env bash
# Builds Zelmorin and the practice target, then starts Zelmorin.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh run
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target zelmorin zelmorin_practice
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Zelmorin is built (build/zelmorin) but there is no display to show its window."
  echo "Run it from a desktop session, or start a virtual one:"
  echo "  apt-get install -y xvfb && xvfb-run -a bash scripts/run.sh"
  exit 1
fi
exec build/zelmorin "$@"
