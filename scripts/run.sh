#!/usr/bin/env bash
# Installs what is missing, builds Quondrel and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh run
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUONDREL_TESTS=OFF >/dev/null
cmake --build build --target quondrel
exec ./build/app/quondrel "$@"
