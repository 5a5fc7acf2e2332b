#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
#   scripts/test.sh [BUILD_DIR] [extra CMake arguments...]
# With nvcc on the PATH the GPU modules and their tests are also built for
# real GPUs; with no device those tests are reported as skipped.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$top/build}
shift || true
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh" "$build_dir" "$@"
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" --timeout 120
