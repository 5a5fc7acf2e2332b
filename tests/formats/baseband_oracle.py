"""Checks ravix_convert against third-party readers of the same files.

Every check reads one of baseband's real sample recordings with ravix's
reader (through ravix_convert) and with PyPI's baseband, and compares every
sample and the metadata; the round trips read the files that ravix writes
with baseband (DADA) and pysigproc (SIGPROC filterbank).

usage: baseband_oracle.py CHECK SAMPLE RAVIX_CONVERT WORK_DIR
  CHECK   read | dada | filterbank
  SAMPLE  a name in baseband.data, for example SAMPLE_DADA
"""
import os
import subprocess
import sys

import numpy as np
from baseband import data as samples
from baseband import dada, guppi
from pysigproc import SigprocFile

# The largest difference of two start times taken as equal: a double holds
# an MJD near 60000 to about a microsecond.
MJD_TOLERANCE_S = 5e-6


def fail(text):
    print("FAIL:", text)
    sys.exit(1)


def expect_equal(what, ours, theirs):
    if ours != theirs:
        fail(f"{what}: ravix {ours!r}, reference {theirs!r}")


def expect_close(what, ours, theirs, tolerance):
    if not abs(ours - theirs) <= tolerance:
        fail(f"{what}: ravix {ours!r}, reference {theirs!r} (tolerance {tolerance})")


def run(*args):
    done = subprocess.run(args, capture_output=True, text=True)
    if done.returncode != 0:
        fail(f"{' '.join(args)} exited with {done.returncode}: {done.stderr.strip()}")
    return done.stdout


def open_reference(path):
    """baseband's stream of the file, its first header and the header keys."""
    with open(path, "rb") as f:
        is_dada = b"HDR_SIZE" in f.read(4096)
    if is_dada:
        fh = dada.open(path, "rs")
        h = fh.header0
        return fh, dict(freq=h["FREQ"], bw=h["BW"], source=h.get("SOURCE", ""))
    fh = guppi.open(path, "rs")
    h = fh.header0
    return fh, dict(freq=float(h["OBSFREQ"]), bw=float(h["OBSBW"]), source=h.get("SRC_NAME", ""))


def reference_samples(fh):
    """All samples, (time, polarisation, channel) complex, read one frame's
    worth at a time after a seek.

    GUPPI blocks repeat the last OVERLAP samples of a block at the start of
    the next. baseband's seeks take those samples from the later block, but
    one read across the boundary takes them from the earlier one. In a real
    recording they are the same samples; in the shortened sample file they
    differ, so the reference is read the way baseband seeks."""
    parts = []
    for start in range(0, fh.shape[0], fh.samples_per_frame):
        fh.seek(start)
        parts.append(fh.read(min(fh.samples_per_frame, fh.shape[0] - start)))
    z = np.concatenate(parts)
    return z[:, :, np.newaxis] if z.ndim == 2 else z


def reference_tfs(fh):
    """All samples as ravix's frames: int8 (time, channel, signal, re/im)."""
    z = reference_samples(fh)
    if z.ndim == 2:
        z = z[:, :, np.newaxis]
    z = z.transpose(0, 2, 1)
    values = np.stack([z.real, z.imag], axis=-1)
    codes = values.astype(np.int8)
    if not np.array_equal(codes, values):
        fail("baseband's samples are not whole 8-bit codes")
    return codes


def ravix_info(convert, path):
    info = {}
    for line in run(convert, "-i", path).splitlines():
        key, _, value = line.partition("=")
        info[key] = value
    return info


def check_metadata(info, fh, keys):
    npol, nchan = (fh.sample_shape + (1,))[:2] if len(fh.sample_shape) == 1 else fh.sample_shape
    expect_equal("frames", int(info["nsamp"]), fh.shape[0])
    expect_equal("channels", int(info["nchan"]), nchan)
    expect_equal("signals", int(info["nsig"]), npol)
    expect_equal("bits", int(info["nbit"]), fh.bps)
    expect_equal("source", info["source"], keys["source"])
    expect_equal("centre frequency", float(info["freq_mhz"]), keys["freq"])
    expect_equal("channel bandwidth", float(info["chan_bw_mhz"]), keys["bw"] / nchan)
    expect_equal("upper sideband", float(info["chan_bw_mhz"]) > 0, bool(fh.header0.sideband))
    expect_close("sample time", float(info["tsamp_s"]), 1 / fh.sample_rate.to_value("Hz"), 1e-15)
    expect_close("start MJD", float(info["mjd_start"]), fh.start_time.mjd, MJD_TOLERANCE_S / 86400)


def check_read(convert, path, work):
    fh, keys = open_reference(path)
    check_metadata(ravix_info(convert, path), fh, keys)
    out = os.path.join(work, "read.raw")
    run(convert, path, out)
    ours = np.fromfile(out, dtype=np.int8)
    theirs = reference_tfs(fh).ravel()
    expect_equal("bytes written", ours.size, theirs.size)
    bad = np.flatnonzero(ours != theirs)
    if bad.size:
        fail(f"{bad.size} of {ours.size} sample bytes differ, first at byte {bad[0]}")


def check_dada(convert, path, work):
    """A DADA file written by ravix, read by baseband: equal samples and metadata."""
    fh, keys = open_reference(path)
    out = os.path.join(work, "written.dada")
    # From frame 100 on, so that the start time written must move with it.
    run(convert, "-o", "100", path, out)
    back = dada.open(out, "rs")
    nchan = keys_nchan(fh)
    expect_equal("shape", back.shape, (fh.shape[0] - 100,) + tuple(fh.sample_shape))
    expect_close("start MJD", back.start_time.mjd, (fh.start_time + 100 / fh.sample_rate).mjd, MJD_TOLERANCE_S / 86400)
    expect_close("sample rate", back.sample_rate.to_value("Hz"), fh.sample_rate.to_value("Hz"), 1e-6)
    expect_equal("sideband", back.header0.sideband, fh.header0.sideband)
    expect_equal("FREQ", back.header0["FREQ"], keys["freq"])
    expect_equal("BW", back.header0["BW"], keys["bw"] / nchan * nchan)
    expect_equal("SOURCE", back.header0["SOURCE"], keys["source"])
    back_z = back.read()
    if back_z.ndim == 2:
        back_z = back_z[:, :, np.newaxis]
    if not np.array_equal(back_z, reference_samples(fh)[100:]):
        fail("samples read back by baseband differ")


def keys_nchan(fh):
    return 1 if len(fh.sample_shape) == 1 else fh.sample_shape[1]


def check_filterbank(convert, path, work):
    """A filterbank written by ravix, read by pysigproc: header and power."""
    fh, keys = open_reference(path)
    nchan = keys_nchan(fh)
    tint, fscr = 16, 2 if nchan % 2 == 0 else 1
    out = os.path.join(work, "written.fil")
    run(convert, "-t", str(tint), "-F", str(fscr), path, out)
    fil = SigprocFile(out)
    chan_bw = keys["bw"] / nchan
    expect_equal("source_name", fil.source_name.decode(), keys["source"])
    expect_equal("data_type", fil.data_type, 1)
    expect_equal("nbits", fil.nbits, 32)
    expect_equal("nchans", fil.nchans, nchan // fscr)
    expect_equal("nifs", fil.nifs, 1)
    expect_equal("nbeams", fil.nbeams, 1)
    expect_equal("ibeam", fil.ibeam, 0)
    expect_equal("foff", fil.foff, chan_bw * fscr)
    expect_close("fch1", fil.fch1, keys["freq"] + (fscr / 2 - nchan / 2) * chan_bw, 1e-9)
    expect_close("tsamp", fil.tsamp, tint / fh.sample_rate.to_value("Hz"), 1e-15)
    expect_close("tstart", fil.tstart, fh.start_time.mjd, MJD_TOLERANCE_S / 86400)
    z = reference_samples(fh)
    power = (z.real**2 + z.imag**2).sum(axis=1)  # over polarisations: (time, channel)
    nspec = power.shape[0] // tint
    power = power[: nspec * tint].reshape(nspec, tint, nchan // fscr, fscr).sum(axis=(1, 3))
    ours = fil.get_data(0, int(fil.nspectra))[:, 0, :]
    expect_equal("spectra", ours.shape, power.shape)
    # Sums of squares of 8-bit codes are whole numbers well inside a float's
    # exact range, so the two must agree exactly.
    if not np.array_equal(ours, power.astype(np.float32)):
        fail(f"power differs in {np.count_nonzero(ours != power)} values")


CHECKS = {"read": check_read, "dada": check_dada, "filterbank": check_filterbank}

if __name__ == "__main__":
    if len(sys.argv) != 5 or sys.argv[1] not in CHECKS:
        print(__doc__)
        sys.exit(2)
    check, sample, convert, work = sys.argv[1:]
    os.makedirs(work, exist_ok=True)
    CHECKS[check](convert, getattr(samples, sample), work)
    print(f"{check} {sample}: equal")
