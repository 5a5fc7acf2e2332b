#!/usr/bin/env bash
# Prints, for every kernel of the GPU modules, what ptxas reports when
# compiling it for one architecture: registers per thread, spill bytes,
# stack frame and static shared memory.
#   scripts/ptxas-report.sh [sm_XX]      (default sm_75)
set -euo pipefail
arch=${1:-sm_75}
top=$(cd "$(dirname "$0")/.." && pwd)
command -v nvcc >/dev/null || { echo "ptxas-report: nvcc not found" >&2; exit 1; }

printf '%-40s %6s %12s %11s %7s %9s\n' kernel regs spill-store spill-load stack smem-bytes
for src in "$top"/beamformer/*.cu "$top"/calibration/*.cu; do
  [ -e "$src" ] || continue
  nvcc -std=c++17 -arch="$arch" --fmad=false -Xptxas -v -I"$top/hostgpu" -I"$top/gpusupport" -I"$(dirname "$src")" \
    -c "$src" -o /dev/null 2>&1 |
    awk '
      /Compiling entry function/ { match($0, /'"'"'[^'"'"']*'"'"'/); name = substr($0, RSTART + 1, RLENGTH - 2) }
      /bytes stack frame/ { stack = $1; store = $5; load = $9 }
      /Used [0-9]+ registers/ {
        regs = $5; smem = 0
        if (match($0, /[0-9]+ bytes smem/)) smem = substr($0, RSTART, RLENGTH - 11)
        print name, regs, store, load, stack, smem
      }'
done | while read -r mangled regs store load stack smem; do
  printf '%-40s %6s %12s %11s %7s %9s\n' "$(echo "$mangled" | c++filt | sed 's/(.*//')" "$regs" "$store" "$load" "$stack" "$smem"
done
