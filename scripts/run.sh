#!/usr/bin/env bash
# Installs what is missing, builds, and runs the system's main job: an
# end-to-end synthetic observation (ravix_pipeline). Arguments go to the
# program; with none it runs its default and writes into ./ravix-run.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh" "$top/build" >/dev/null
exec "$top/build/pipeline/ravix_pipeline" "$@"
