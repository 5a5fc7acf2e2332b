#!/usr/bin/env bash
# Configures and builds the project.
#   scripts/build.sh [BUILD_DIR] [extra CMake arguments...]   (default BUILD_DIR: build)
# RAVIX_WERROR=ON in the environment turns warnings into errors (as in CI).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$top/build}
shift || true
cmake -S "$top" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DRAVIX_WERROR="${RAVIX_WERROR:-OFF}" "$@"
cmake --build "$build_dir" -j "$(nproc)"
