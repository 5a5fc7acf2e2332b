#!/usr/bin/env bash
# Installs every system package that the build, the tests and the benchmarks
# need, from Debian's archive only, and the Python packages of the tests into
# .venv/ (left out with --no-test-venv: running the pipeline needs none).
#   scripts/install-deps.sh [--no-test-venv]
# Safe to run again: packages already present are left as they are and apt is
# not asked at all when nothing is missing. Prints one line of what it did;
# apt's and pip's own output goes to a log that is shown only when they fail.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
with_test_venv=yes
case "${1:-}" in
  "") ;;
  --no-test-venv) with_test_venv=no ;;
  *) echo "usage: scripts/install-deps.sh [--no-test-venv]" >&2; exit 2 ;;
esac

packages=(
  build-essential cmake ninja-build pkg-config
  clang libclang-rt-14-dev llvm
  # The instrumented host build (RAVIX_INSTRUMENTED): clang 16 traces loads
  # and stores (clang 14 ignores that), llvm-symbolizer-16 names their lines.
  clang-16 llvm-16
  libgtest-dev libgmock-dev libbenchmark-dev
  libfftw3-dev
  giza-dev
  libboost-context-dev
  libpng-dev
  hyperfine
  python3-venv
  openmpi-bin libopenmpi-dev
)

log=$(mktemp "${TMPDIR:-/tmp}/ravix-install-deps.XXXXXX")
trap 'rm -f "$log"' EXIT

# Runs a command with its output in the log; on failure ends the summary
# line, shows the log and stops.
quietly() {
  if ! "$@" >>"$log" 2>&1; then
    echo "failed"
    echo "install-deps: '$*' failed; its output:" >&2
    cat "$log" >&2
    exit 1
  fi
}

# --- Python test dependencies (tests/requirements.txt) in .venv/ -------------
# The tests compare ravix's readers and writers with PyPI's readers of the same
# formats. Skipped when the pinned versions are already installed.
install_test_venv() {
  local venv=$top/.venv req=$top/tests/requirements.txt
  if [ -x "$venv/bin/python" ] && "$venv/bin/python" - "$req" <<'PY' 2>/dev/null; then
import sys
from importlib.metadata import version
pins = [l.split("#")[0].strip() for l in open(sys.argv[1])]
sys.exit(any(version(n) != v for n, v in (p.split("==") for p in pins if p)))
PY
    printf '; test venv up to date'
  else
    printf '; installing tests/requirements.txt into .venv ... '
    [ -x "$venv/bin/python" ] || quietly python3 -m venv "$venv"
    quietly "$venv/bin/pip" install --disable-pip-version-check -r "$req"
    printf 'done'
  fi
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  printf 'install-deps: all %d system packages present' "${#packages[@]}"
else
  printf 'install-deps: installing %s ... ' "${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  quietly "${sudo_cmd[@]}" apt-get update
  quietly "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
  printf 'done'
fi
[ "$with_test_venv" = no ] || install_test_venv
echo
