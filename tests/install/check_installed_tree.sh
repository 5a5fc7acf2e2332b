#!/usr/bin/env bash
# check_installed_tree.sh BUILD_DIR PROGRAM.c CC
# Installs BUILD_DIR under a fresh prefix, compiles PROGRAM.c with the flags
# that pkg-config gives for the modules, runs it and checks its output. When
# the build has the modules for real GPUs, the program is built against
# them too: it must link with pkg-config's flags alone and, on a machine
# without a device, say so and exit with status 2.
set -euo pipefail
build_dir=$1 source=$2 cc=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build_dir" --prefix "$prefix" >/dev/null
export PKG_CONFIG_PATH=$(dirname "$(find "$prefix" -name ravix_udp.pc)")
libdir=$(pkg-config --variable=libdir ravix_udp)
header_line="header seq 1234567 nchan 16"
expected="$header_line
transposed 64 samples: ok
converted 4 bytes: 0.0117647 -0.0117647 0.027451 -0.027451"

# build_example NAME MODULES...: compiles the program as $prefix/NAME.
build_example() {
  local name=$1
  shift
  # shellcheck disable=SC2046
  "$cc" -std=c11 -Wall -Wextra -Werror -o "$prefix/$name" "$source" $(pkg-config --cflags --libs "$@") -lm
}

# run_example NAME: runs it; sets out, err and status.
run_example() {
  status=0
  LD_LIBRARY_PATH="$libdir" "$prefix/$1" >"$prefix/out" 2>"$prefix/err" || status=$?
  out=$(cat "$prefix/out")
  err=$(cat "$prefix/err")
  echo "$out"
  [ -z "$err" ] || echo "$err" >&2
}

fail() {
  echo "$1" >&2
  exit 1
}

build_example example ravix_udp ravix_cuda ravix_calib_cuda ravix_util
run_example example
[ "$status" -eq 0 ] || fail "the host-layer example exited with status $status"
[ "$out" = "$expected" ] || fail "unexpected output; expected:
$expected"

if [ -f "$PKG_CONFIG_PATH/ravix_cuda_nvcc.pc" ]; then
  # Every -L directory of the real-GPU modules beyond the prefix must hold
  # the CUDA runtime that -lcudart names.
  for module in ravix_cuda_nvcc ravix_calib_cuda_nvcc; do
    for dir in $(pkg-config --libs-only-L "$module" | tr ' ' '\n' | sed -n 's/^-L//p'); do
      [ "$dir" = "$libdir" ] || [ -e "$dir/libcudart.so" ] || fail "$module.pc: no libcudart.so in $dir"
    done
  done
  build_example example_nvcc ravix_udp ravix_cuda_nvcc ravix_calib_cuda_nvcc ravix_util
  run_example example_nvcc
  case $status in
    0) [ "$out" = "$expected" ] || fail "unexpected output on the GPU; expected:
$expected" ;;
    2) [ "$out" = "$header_line" ] && [[ "$err" == "no CUDA device: "* ]] ||
         fail "without a device: expected only the header line and 'no CUDA device: ...'" ;;
    *) fail "the real-GPU example exited with status $status" ;;
  esac
fi

for program in graftel ravix_corr_fscr ravix_corr_fsum ravix_corr_sum ravix_tefactestct; do
  [ -x "$prefix/bin/$program" ] || { echo "missing installed program $program" >&2; exit 1; }
done
