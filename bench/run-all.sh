#!/usr/bin/env bash
# Runs every benchmark of the project and prints one table: each measurement
# beside its baseline (the plain reference, memcpy or a 16-byte copy, FFTW,
# cat) and their ratio, so that figures can be compared from run to run.
# Every benchmark runs several times and the best run counts, for the
# measurement and its baseline alike (as the tools are timed against cat):
# on a shared machine the other runs measure the neighbours as well. The
# runs of a program's benchmarks are interleaved at random, so that a busy
# spell slows a measurement and its baseline alike rather than one of them.
#   bench/run-all.sh [BUILD_DIR] [--quick]
# --quick: shorter and fewer runs per benchmark (noisier, about two minutes).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build
min_time=0.1
repetitions=5
for arg in "$@"; do
  case "$arg" in
    --quick) min_time=0.05 repetitions=3 ;;
    *) build=$arg ;;
  esac
done
[ -d "$build/bench" ] || { echo "run-all: no benchmarks in $build (build first: scripts/build.sh)" >&2; exit 1; }

results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT
find "$build/bench" -maxdepth 2 -type f -executable -name '*_bench' | sort | while read -r exe; do
  echo "running $(basename "$exe")" >&2
  # The runs across ranks take seconds each, long enough to average out a
  # neighbour's burst: once is enough.
  runs=$repetitions
  [ "$(basename "$exe")" = pipeline_ranks_bench ] && runs=1
  # Not reading the list of benchmarks: mpirun, started by the runs across
  # ranks, passes standard input on to the ranks, which would swallow the
  # names of the benchmarks after it.
  "$exe" --benchmark_min_time="$min_time" --benchmark_repetitions="$runs" --benchmark_enable_random_interleaving=true \
    --benchmark_format=json \
    </dev/null >"$results/$(basename "$exe").json" 2>/dev/null
done

python3 - "$results" <<'PY'
import json, os, re, sys

# Baseline of a measurement, from its name: kernels against their plain
# references, header decoders against a 16-byte copy, the others explicitly.
EXPLICIT = {
    "BM_ChanneliseFrame": "BM_FftwAlone",
    "BM_FormHistogram": "BM_PlainPass",
    "BM_realft": "BM_fftw_r2c",
    "BM_four1": "BM_fftw_c2c",
    "BM_do_powerspec": "BM_fftw_r2c",
    "BM_Block1024Barriers/1": "BM_Block1024Barriers/0",
    "BM_Block1024Barriers/100": "BM_Block1024Barriers/0",
    "BM_Block32Barriers/100": "BM_Block32Barriers/0",
    "BM_Block1024ShuffleTrees/10": "BM_Block1024ShuffleTrees/0",
    "BM_TfsToFst_Reference": "BM_Memcpy",
    "BM_TfsToFstPadded_Kernel/real_time": "BM_TfsToFst_Kernel/real_time",
    "BM_ReadDadaFrames/1/real_time": "BM_CatDada/real_time",
    "BM_ReadDadaFrames/64/real_time": "BM_CatDada/real_time",
    "BM_WriteFilterbank/real_time": "BM_CatWriteFile/real_time",
    "BM_BeamformerChain/real_time": "BM_CopyChainInput/real_time",
    "BM_CalibrationChain/real_time": "BM_CopyChainInput/real_time",
    "BM_CaptureIntoRing/real_time": "BM_PlainRecvmmsgCount/real_time",
    "BM_PipelineRanks": "BM_PipelineAlone/real_time",
    "BM_PipelineUnbound": "BM_PipelineAlone/real_time",
}

def baseline_of(name, names):
    base = name.split("/")[0]
    if name in EXPLICIT:
        return EXPLICIT[name]
    if base in EXPLICIT:
        with_args = EXPLICIT[base] + name[len(base):]
        return with_args if with_args in names else EXPLICIT[base]
    if "Kernel" in name:
        return name.replace("Kernel", "Reference")
    if re.match(r"BM_(decode|encode)", name) and "BM_Copy16" in names:
        return "BM_Copy16"
    return None

rows = []
for fname in sorted(os.listdir(sys.argv[1])):
    with open(os.path.join(sys.argv[1], fname)) as f:
        try:
            data = json.load(f)
        except json.JSONDecodeError:
            continue
    # The best of the repeated runs of each benchmark.
    bench = {}
    for b in data.get("benchmarks", []):
        if b.get("run_type", "iteration") != "iteration":
            continue
        if b["name"] not in bench or b["real_time"] < bench[b["name"]]["real_time"]:
            bench[b["name"]] = b
    for name, b in bench.items():
        base = baseline_of(name, bench)
        if base is not None and base not in bench:
            base = base.replace("/real_time", "")
        if base is None or base not in bench:
            continue
        t, tb = b["real_time"], bench[base]["real_time"]
        rows.append((fname[:-5], name, t, b["time_unit"], base, tb, bench[base]["time_unit"], t / tb if tb else float("nan")))

scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
print(f"{'benchmark':<22} {'measurement':<34} {'time':>12} {'baseline':<28} {'time':>12} {'ratio':>8}")
for exe, name, t, u, base, tb, ub, _ in rows:
    ratio = (t * scale[u]) / (tb * scale[ub])
    print(f"{exe:<22} {name:<34} {t:>9.3g} {u:<2} {base:<28} {tb:>9.3g} {ub:<2} {ratio:>8.3g}")
PY

echo
echo "product tools against cat, checker against a plain buffered loop:"
"$top/bench/tools/run.sh" "$build"

# The corner turn is an MPI program: under mpirun on two ranks it prints its
# own table, each figure beside MPI_Alltoall of the same bytes. Skipped where
# MPI is not installed.
cornerturn=$build/bench/cornerturn/cornerturn_throughput
if [ -x "$cornerturn" ] && command -v mpirun >/dev/null; then
  echo
  mpirun --allow-run-as-root --oversubscribe -np 2 "$cornerturn" 2>/dev/null ||
    echo "run-all: cornerturn_throughput failed" >&2
fi
