#!/usr/bin/env bash
# Builds the host build with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs every test under them.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$top/build-sanitize}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
"$top/scripts/test.sh" "$build_dir" -DRAVIX_SANITIZE=address,undefined -DRAVIX_WITH_NVCC=OFF -DRAVIX_BUILD_BENCH=OFF
