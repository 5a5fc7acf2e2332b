#!/usr/bin/env bash
# Runs every fuzz target for a bounded time each: the packet header codec and
# the recording header parsers (from their seed headers; what libFuzzer adds
# to the corpus goes to a scratch copy).
#   scripts/fuzz.sh [BUILD_DIR] [SECONDS]   (defaults: build, 30)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$top/build}
seconds=${2:-30}
"$build_dir/tests/udp/ravix_udp_fuzz" -max_total_time="$seconds"
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
cp "$top/tests/formats/fuzz_seeds/"* "$corpus/"
formats_fuzz=("$build_dir/tests/formats/ravix_formats_fuzz" -max_total_time="$seconds")
# The stand-in of gcc builds makes its own inputs and takes no corpus.
if "$build_dir/tests/formats/ravix_formats_fuzz" -help=1 2>&1 | grep -q libFuzzer; then formats_fuzz+=("$corpus"); fi
"${formats_fuzz[@]}"
