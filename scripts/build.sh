#!/usr/bin/env bash
# Configures and builds into build/ (programs land in build/bin/).
#
#   bash scripts/build.sh              everything: programs, libraries, tests, benches
#   bash scripts/build.sh TARGET...    only those targets and what they need
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" >/dev/null
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build build -j"${JOBS:-2}" "${targets[@]}"
