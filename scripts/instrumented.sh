#!/usr/bin/env bash
# The instrumented host build's tests (memory profile and device checks on
# kernels with known answers), built with clang-16 in their own directory.
#   scripts/instrumented.sh [BUILD_DIR] [extra CMake arguments...]
# Without clang++-16 on the PATH (scripts/install-deps.sh brings it) the
# stage says so and is skipped.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$top/build-instrumented}
shift || true
if ! command -v clang++-16 >/dev/null; then
  echo "instrumented: clang++-16 not found; stage skipped"
  exit 0
fi
cmake -S "$top" -B "$build_dir" -G Ninja -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
  -DRAVIX_INSTRUMENTED=ON -DRAVIX_BUILD_BENCH=OFF -DRAVIX_WITH_NVCC=OFF -DRAVIX_WITH_MPI=OFF \
  -DRAVIX_WERROR="${RAVIX_WERROR:-OFF}" "$@" >/dev/null
cmake --build "$build_dir" --target ravix_instrumented_tests
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" -L instrumented
