#!/usr/bin/env bash
# Builds everything with sanitizers and -Werror, then runs every test through ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh test
export CC=clang CXX=clang++
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZELMORIN_TESTS=ON \
  -DZELMORIN_SANITIZE=ON -DZELMORIN_WERROR=ON -DZELMORIN_FUZZ=ON >/dev/null
cmake --build build-test
cd build-test
ctest --output-on-failure -j2 --timeout 600
