#!/usr/bin/env bash
# Runs every fuzz target for a bounded time each: the packet header codec and
# the recording header parsers.
#   scripts/fuzz.sh [BUILD_DIR] [SECONDS]   (defaults: build, 30)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$top/build}
seconds=${2:-30}
"$build_dir/tests/udp/ravix_udp_fuzz" -max_total_time="$seconds"
"$build_dir/tests/formats/ravix_formats_fuzz" -max_total_time="$seconds"
