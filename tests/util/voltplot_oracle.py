"""Checks what ravix_voltplot plots of a real recording against numpy.

Reads one of baseband's sample recordings with PyPI's baseband, computes with
numpy the time series, histogram, bandpass and channelised spectrum of one
channel and signal, and compares them with the values that ravix_voltplot
writes next to its plots (-t), for the whole file and for a span (-S, -N).

usage: voltplot_oracle.py SAMPLE CHANNEL SIGNAL RAVIX_VOLTPLOT WORK_DIR
  SAMPLE  a name in baseband.data, for example SAMPLE_DADA
"""
import os
import subprocess
import sys

import numpy as np
from baseband import data as samples

# baseband's reading of the sample files, shared with the checks of the
# recording formats.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "formats"))
from baseband_oracle import open_reference, reference_samples  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checks import fail  # noqa: E402

NPT = 32  # points of the channelised spectrum
# The spectrum is computed in single precision: its values agree with
# numpy's double-precision transform to this fraction of the largest.
SPECTRUM_TOLERANCE = 1e-5


def read_reference(path):
    """baseband's samples, never squeezed: (time, signal, channel). GUPPI
    overlaps are taken from the later block, as ravix and baseband's seeks
    take them."""
    fh, _ = open_reference(path)
    with fh:
        return reference_samples(fh)


def run_voltplot(program, path, prefix, args):
    done = subprocess.run([program, "-t", "-o", prefix, *args, path], capture_output=True, text=True)
    if done.returncode != 0:
        fail(f"ravix_voltplot {' '.join(args)} exited with {done.returncode}: {done.stderr.strip()}")
    return done.stdout


def values(prefix, plot):
    return np.loadtxt(f"{prefix}_{plot}.txt", ndmin=2)


def expect_equal(what, ours, theirs):
    if ours.shape != theirs.shape:
        fail(f"{what}: ravix shape {ours.shape}, numpy {theirs.shape}")
    bad = np.flatnonzero(ours != theirs)
    if bad.size:
        i = bad[0]
        fail(f"{what}: {bad.size} values differ, first at {i}: ravix {ours.flat[i]}, numpy {theirs.flat[i]}")


def check(program, path, prefix, x, channel, signal, args):
    """x: baseband's samples of the span read, (time, signal, channel)."""
    run_voltplot(program, path, prefix, ["-C", str(channel), "-A", str(signal), "-f", str(NPT), *args])
    mine = x[:, signal, :]
    if not (np.all(mine.real == np.round(mine.real)) and np.all(np.abs(mine.real) <= 128)):
        fail("baseband's values are not 8-bit integers; the comparison below assumes them")

    series = values(prefix, "timeseries")
    chosen = mine[:, channel]
    expect_equal("time series", series, np.column_stack([np.arange(len(chosen)), chosen.real, chosen.imag]))

    edges = np.arange(-128, 129)
    re_counts, _ = np.histogram(mine.real.ravel(), bins=edges)
    im_counts, _ = np.histogram(mine.imag.ravel(), bins=edges)
    expect_equal("histogram", values(prefix, "histogram"), np.column_stack([edges[:-1], re_counts, im_counts]))

    power = (np.abs(mine.astype(np.complex128)) ** 2).sum(axis=0)
    expect_equal("bandpass", values(prefix, "bandpass"), np.column_stack([np.arange(len(power)), power]))

    blocks = len(chosen) // NPT
    spectra = np.fft.fft(chosen[: blocks * NPT].astype(np.complex128).reshape(blocks, NPT), axis=1) / NPT
    want = (np.abs(spectra) ** 2).sum(axis=0)
    got = values(prefix, "spectrum")
    expect_equal("spectrum channels", got[:, 0], np.arange(NPT, dtype=float))
    worst = np.max(np.abs(got[:, 1] - want))
    if not worst <= SPECTRUM_TOLERANCE * want.max():
        fail(f"spectrum: largest difference {worst}, more than {SPECTRUM_TOLERANCE} of the peak {want.max()}")


def main():
    sample, channel, signal, program, work = sys.argv[1:6]
    channel, signal = int(channel), int(signal)
    os.makedirs(work, exist_ok=True)
    path = getattr(samples, sample)
    x = read_reference(path)
    check(program, path, os.path.join(work, "whole"), x, channel, signal, [])
    first, count = len(x) // 3, len(x) // 4
    check(program, path, os.path.join(work, "span"), x[first : first + count], channel, signal,
          ["-S", str(first), "-N", str(count)])
    # The plots themselves are drawn from the same values: all of them there.
    out = run_voltplot(program, path, os.path.join(work, "png"), ["-C", str(channel), "-A", str(signal)])
    for plot in ("timeseries", "histogram", "bandpass", "waterfall_vertical", "waterfall"):
        png = os.path.join(work, f"png_{plot}.png")
        if f"wrote {png}\n" not in out or os.path.getsize(png) == 0:
            fail(f"{png} not written")
    print("OK", sample, x.shape)


if __name__ == "__main__":
    main()
