#!/usr/bin/env bash
# Times the product tools against cat of the same inputs (the read limit of
# the machine), writing to /dev/null and, against cat writing as many bytes,
# to a new and to an existing file; times the corner-turn checker against a
# plain buffered loop that writes the same lines; measures the peak memory
# of ravix_corr_fsum with many small inputs against one; prints the ratios.
#
# usage: bench/tools/run.sh [build_dir] [--full]
#   build_dir  the build tree holding tools/ and bench/tools/ (default: build/ at the top of the project)
#   --full     256 MiB product files instead of 32 MiB
# RUNS sets the number of timed runs of each command (the best one counts).
set -euo pipefail

build=$(cd "$(dirname "$0")/../.." && pwd)/build
mib=32
for arg in "$@"; do
  case "$arg" in
    --full) mib=256 ;;
    *) build="$arg" ;;
  esac
done
runs="${RUNS:-5}"
tools="$build/tools"
baseline="$build/bench/tools/tools_listing_baseline"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Best wall-clock seconds of $runs runs of the command given as arguments.
# $before, when set, is run (untimed) before each run.
best_of() {
  local best="" start end t
  for ((i = 0; i < runs; i++)); do
    if [ -n "${before:-}" ]; then eval "$before"; fi
    # The shell's own clock: reading it starts no process, so nothing but
    # the command falls between the two readings.
    start=$EPOCHREALTIME
    "$@"
    end=$EPOCHREALTIME
    best=$(awk -v s="$start" -v e="$end" -v b="$best" 'BEGIN { t = e - s; print (b == "" || t < b) ? t : b }')
  done
  printf '%.4f' "$best"
}

report() {  # name, tool seconds, reference seconds
  awk -v n="$1" -v t="$2" -v r="$3" 'BEGIN { printf "%-44s %8.4f s  reference %8.4f s  ratio %5.2f\n", n, t, r, t / r }'
}

echo "making three ${mib} MiB product files in $work"
for f in p0 p1 p2; do head -c $((mib << 20)) /dev/urandom > "$work/$f"; done
# Written out before timing, so that no measurement shares the machine with
# the writeback of the inputs.
sync

cat_three=$(best_of sh -c "cat '$work/p0' '$work/p1' '$work/p2' > /dev/null")
cat_one=$(best_of sh -c "cat '$work/p0' > /dev/null")

sum_null=$(best_of "$tools/ravix_corr_sum" -a "$work/p0" -a "$work/p1" -a "$work/p2" /dev/null)
report "ravix_corr_sum 3 x ${mib} MiB -> /dev/null" "$sum_null" "$cat_three"
# AC: 64 antennas, so a row has (size / 256) channels, a multiple of 64.
fscr_ac=$(best_of "$tools/ravix_corr_fscr" -a -F 64 64 "$work/p0" /dev/null)
report "ravix_corr_fscr AC ${mib} MiB -> /dev/null" "$fscr_ac" "$cat_one"
# CC: 32 antennas are 496 baselines; cut the file to whole rows of 64k channels.
cc_bytes=$(( (mib << 20) / (496 * 8 * 64) * 496 * 8 * 64 ))
head -c "$cc_bytes" "$work/p0" > "$work/cc" && sync
cat_cc=$(best_of sh -c "cat '$work/cc' > /dev/null")
fscr_cc=$(best_of "$tools/ravix_corr_fscr" -F 64 32 "$work/cc" /dev/null)
report "ravix_corr_fscr CC $((cc_bytes >> 20)) MiB -> /dev/null" "$fscr_cc" "$cat_cc"
# The scrunched file is 1/64 of the input: its write hardly counts.
fscr_file=$(best_of "$tools/ravix_corr_fscr" -F 64 32 "$work/cc" "$work/scrunched")
report "ravix_corr_fscr CC $((cc_bytes >> 20)) MiB -> file" "$fscr_file" "$cat_cc"
# AC rows of 64 channels (256 bytes) divide every size used here.
fsum_null=$(best_of "$tools/ravix_corr_fsum" -a "$work/p0" -a "$work/p1" -a "$work/p2" 64 /dev/null)
report "ravix_corr_fsum 3 x ${mib} MiB -> /dev/null" "$fsum_null" "$cat_three"

# Writing files: each tool against cat reading the same inputs and writing
# as many bytes to the same kind of file: a new one, or one that exists. A
# new file costs both the same. Replacing a file costs both the freeing of
# the old file's blocks (cat truncates it, the tool renames over it); the
# tool's rename also makes ext4 start writing the new data out (the flush
# that keeps a replaced file whole across a crash), which cat does not wait
# for. Everything is synced before each run, so that no run pays for the
# writeback of the one before.
out="$work/out"
inputs=(-a "$work/p0" -a "$work/p1" -a "$work/p2")
write_rows() {  # label, cat command line writing to $out, tool and its arguments before the output
  local label=$1 cat_line=$2
  shift 2
  local cat_new cat_old tool_new tool_old
  cat_new=$(before="rm -f '$out'; sync" best_of sh -c "$cat_line")
  cat_old=$(before="sync" best_of sh -c "$cat_line")
  tool_new=$(before="rm -f '$out'; sync" best_of "$@" "$out")
  tool_old=$(before="sync" best_of "$@" "$out")
  report "$label -> new file" "$tool_new" "$cat_new"
  report "$label -> existing file" "$tool_old" "$cat_old"
}
# The sum reads three inputs and writes one input's size.
write_rows "ravix_corr_sum 3 x ${mib} MiB" "cat '$work/p0' '$work/p1' '$work/p2' > /dev/null; cat '$work/p0' > '$out'" \
  "$tools/ravix_corr_sum" "${inputs[@]}"
write_rows "ravix_corr_fsum 3 x ${mib} MiB" "cat '$work/p0' '$work/p1' '$work/p2' > '$out'" \
  "$tools/ravix_corr_fsum" "${inputs[@]}" 64
rm -f "$work"/p* "$work"/cc "$work"/scrunched "$work"/out

# Memory of ravix_corr_fsum with many small inputs: its buffers follow the
# inputs' size, so 500 inputs of 16 bytes take about what one does.
peak_kib() {  # peak resident set of the command given as arguments, in KiB
  python3 -c 'import resource, subprocess, sys
subprocess.run(sys.argv[1:], check=True)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)' "$@"
}
python3 - "$work" <<'PY'
import array, os, sys
for i in range(500):
    with open(os.path.join(sys.argv[1], f"small{i}"), "wb") as f:
        array.array("f", [i, i + 1000, i + 2000, i + 3000]).tofile(f)
PY
small=()
for i in $(seq 0 499); do small+=(-a "$work/small$i"); done
one_kib=$(peak_kib "$tools/ravix_corr_fsum" -a "$work/small0" 2 /dev/null)
many_kib=$(peak_kib "$tools/ravix_corr_fsum" "${small[@]}" 2 /dev/null)
awk -v m="$many_kib" -v o="$one_kib" \
  'BEGIN { printf "%-44s %8d KiB  reference %8d KiB  ratio %5.2f\n", "ravix_corr_fsum 500 x 16 B peak memory", m, o, m / o }'
rm -f "$work"/small*

echo "making a full-size corner-turn data set (2703360 lines)"
python3 - "$work" <<'PY'
import array, os, sys
d = sys.argv[1]
header = b"HEADER_VERSION 1.0\n".ljust(4096, b" ")
def write(name, values):
    with open(os.path.join(d, name), "wb") as f:
        f.write(header)
        array.array("f", values).tofile(f)
for k in range(2):
    write(f"ct{k + 1}", (float(i % 100003) * 0.25 for i in range(22 * 20 * 3072)))
for c in range(20):
    write(f"ch{c}", (float(i % 100003) * 0.25 for i in range(44 * 3072)))
PY
files=("$work/ct1" "$work/ct2")
for c in $(seq 0 19); do files+=("$work/ch$c"); done

"$tools/ravix_tefactestct" "${files[@]}" 2> "$work/tool.txt"
"$baseline" "${files[@]}" > "$work/baseline.txt"
cmp -s "$work/tool.txt" "$work/baseline.txt" || { echo "listing differs from the baseline" >&2; exit 1; }
tool=$(best_of sh -c "'$tools/ravix_tefactestct' $(printf "'%s' " "${files[@]}") 2> /dev/null")
base=$(best_of sh -c "'$baseline' $(printf "'%s' " "${files[@]}") > /dev/null")
report "ravix_tefactestct listing -> /dev/null" "$tool" "$base"
