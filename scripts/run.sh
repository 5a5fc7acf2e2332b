#!/usr/bin/env bash
# Installs what is missing, builds, and runs the system's main job: an
# end-to-end synthetic observation (ravix_pipeline). Arguments go to the
# program; with none it runs its default and writes into ./ravix-run.
#
# Only the pipeline and the programs it starts are built, in build-run/ of
# the clone, without tests, benchmarks or the nvcc build (scripts/test.sh
# builds those in build/). Install and build messages go to standard error,
# so that standard output carries the report alone.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$top/build-run
"$top/scripts/install-deps.sh" --no-test-venv >&2
"$top/scripts/build.sh" --target ravix_pipeline "$build_dir" \
  -DRAVIX_BUILD_TESTS=OFF -DRAVIX_BUILD_BENCH=OFF -DRAVIX_WITH_NVCC=OFF >&2
exec "$build_dir/pipeline/ravix_pipeline" "$@"
