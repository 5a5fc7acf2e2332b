#!/usr/bin/env bash
# Configures and builds the project.
#   scripts/build.sh [--target NAME]... [BUILD_DIR] [extra CMake arguments...]
# (default BUILD_DIR: build). With --target only those targets and what they
# need are built; without, everything. RAVIX_WERROR=ON in the environment
# turns warnings into errors (as in CI). CMake's configure messages are left
# out (its warnings and errors stay); the build shows its progress.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
targets=()
while [ $# -ge 2 ] && [ "$1" = "--target" ]; do
  targets+=(--target "$2")
  shift 2
done
build_dir=${1:-$top/build}
shift || true
cmake --log-level=NOTICE -S "$top" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DRAVIX_WERROR="${RAVIX_WERROR:-OFF}" "$@"
cmake --build "$build_dir" -j "$(nproc)" "${targets[@]}"
