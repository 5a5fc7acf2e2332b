#!/usr/bin/env bash
# check_installed_tree.sh BUILD_DIR PROGRAM.c CC
# Installs BUILD_DIR under a fresh prefix, compiles PROGRAM.c with the flags
# that pkg-config gives for the modules, runs it and checks its output.
set -euo pipefail
build_dir=$1 source=$2 cc=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build_dir" --prefix "$prefix" >/dev/null
export PKG_CONFIG_PATH=$(dirname "$(find "$prefix" -name ravix_udp.pc)")
modules="ravix_udp ravix_cuda ravix_calib_cuda ravix_util"
# shellcheck disable=SC2046
"$cc" -std=c11 -Wall -Wextra -Werror -o "$prefix/example" "$source" $(pkg-config --cflags --libs $modules) -lm
libdir=$(pkg-config --variable=libdir ravix_udp)
output=$(LD_LIBRARY_PATH="$libdir" "$prefix/example")
echo "$output"
expected="header seq 1234567 nchan 16
transposed 64 samples: ok
converted 4 bytes: 0.0117647 -0.0117647 0.027451 -0.027451"
if [ "$output" != "$expected" ]; then
  echo "unexpected output; expected:" >&2
  echo "$expected" >&2
  exit 1
fi
for program in graftel ravix_corr_fscr ravix_corr_fsum ravix_corr_sum ravix_tefactestct; do
  [ -x "$prefix/bin/$program" ] || { echo "missing installed program $program" >&2; exit 1; }
done
