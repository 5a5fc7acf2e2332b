#!/usr/bin/env bash
# Installs every system package that the build, the tests and the benchmarks
# need, from Debian's archive only. Safe to run again: packages already present
# are left as they are and apt is not asked at all when nothing is missing.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  build-essential cmake ninja-build pkg-config
  clang libclang-rt-14-dev llvm
  libgtest-dev libgmock-dev libbenchmark-dev
  libfftw3-dev
  giza-dev
  libboost-context-dev
  libpng-dev
  hyperfine
)

# --- Python test dependencies (tests/requirements.txt) in .venv/ -------------
# The tests compare ravix's readers and writers with PyPI's readers of the same
# formats. Skipped when the pinned versions are already installed.
install_test_venv() {
  local venv=$top/.venv req=$top/tests/requirements.txt
  [ -x "$venv/bin/python" ] || python3 -m venv "$venv"
  if "$venv/bin/python" - "$req" <<'PY' 2>/dev/null; then
import sys
from importlib.metadata import version
pins = [l.split("#")[0].strip() for l in open(sys.argv[1])]
sys.exit(any(version(n) != v for n, v in (p.split("==") for p in pins if p)))
PY
    echo "install-deps: test venv up to date"
  else
    echo "install-deps: installing tests/requirements.txt into .venv"
    "$venv/bin/pip" install -q -r "$req"
  fi
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#packages[@]} packages present"
  install_test_venv
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
install_test_venv
