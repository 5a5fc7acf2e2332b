#!/usr/bin/env bash
# Runs the header codec's fuzz target for a bounded time.
#   scripts/fuzz.sh [BUILD_DIR] [SECONDS]   (defaults: build, 30)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$top/build}
seconds=${2:-30}
"$build_dir/tests/udp/ravix_udp_fuzz" -max_total_time="$seconds"
