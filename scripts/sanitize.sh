#!/usr/bin/env bash
# Builds the host build with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs every test under them.
#
# The build uses clang: its sanitizer runtime symbolises reports with
# llvm-symbolizer in a separate process, so a fault while symbolising (for
# example while reading a system library's debug information during leak
# checking) cannot deadlock the process under test. GCC's runtime symbolises
# in-process and ignores an external symbolizer.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$top/build-sanitize}
"$top/scripts/install-deps.sh"
ASAN_SYMBOLIZER_PATH=$(command -v llvm-symbolizer) ||
  { echo "sanitize: llvm-symbolizer not found" >&2; exit 1; }
export ASAN_SYMBOLIZER_PATH
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
CC=clang CXX=clang++ "$top/scripts/test.sh" "$build_dir" \
  -DRAVIX_SANITIZE=address,undefined -DRAVIX_WITH_NVCC=OFF -DRAVIX_BUILD_BENCH=OFF
