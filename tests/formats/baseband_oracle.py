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

import astropy.units as u
import numpy as np
from baseband import data as samples
from baseband import dada, guppi, vdif
from pysigproc import SigprocFile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checks import expect_close, expect_equal, fail  # noqa: E402

# The largest difference of two start times taken as equal: a double holds
# an MJD near 60000 to about a microsecond.
MJD_TOLERANCE_S = 5e-6


def run(*args):
    done = subprocess.run(args, capture_output=True, text=True)
    if done.returncode != 0:
        fail(f"{' '.join(args)} exited with {done.returncode}: {done.stderr.strip()}")
    return done.stdout


# VDIF samples whose headers carry no sample rate, and the rate to read
# them with (any rate that makes whole frames per second will do).
VDIF_RATES = {"SAMPLE_MWA_VDIF": 1.28e6, "SAMPLE_AROCHIME_VDIF": 390625.0, "SAMPLE_BPS1_VDIF": 16e6}
# Complex channels that ravix makes from each real-sampled channel, unless
# told otherwise, and the gain on baseband's levels before the transform.
REAL_CHANNELS = 32
REAL_GAIN = 8.0
# baseband's level of each code (VDIF), and the 8-bit value ravix gives it.
VDIF_VALUES = {
    1: {-1: -1.0, 1: 1.0},
    2: {-3: -3.316505, -1: -1.0, 1: 1.0, 3: 3.316505},
    # baseband works these out in single precision.
    4: {v: np.float32(v) / np.float32(2.95) for v in range(-8, 8)},
    8: {v: (np.float32(v + 128) - np.float32(127.5)) / np.float32(35.5) for v in range(-128, 128)},
}


def detect(path):
    with open(path, "rb") as f:
        head = f.read(4096)
    if b"HDR_SIZE" in head:
        return "dada"
    return "guppi" if head[8:9] == b"=" else "vdif"


def open_reference(path, sample=None):
    """baseband's stream of the file (never squeezed: time, signal, channel)
    and the header's keys."""
    kind = detect(path)
    if kind == "dada":
        fh = dada.open(path, "rs", squeeze=False)
        h = fh.header0
        return fh, dict(freq=h["FREQ"], bw=h["BW"], source=h.get("SOURCE", ""))
    if kind == "guppi":
        fh = guppi.open(path, "rs", squeeze=False)
        h = fh.header0
        return fh, dict(freq=float(h["OBSFREQ"]), bw=float(h["OBSBW"]), source=h.get("SRC_NAME", ""))
    rate = VDIF_RATES.get(sample)
    fh = vdif.open(path, "rs", squeeze=False, **({"sample_rate": rate * u.Hz} if rate else {}))
    return fh, dict(freq=None, bw=None, source="", rate=rate)


def convert_args(sample):
    rate = VDIF_RATES.get(sample)
    return ["-r", repr(rate)] if rate else []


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
    return np.concatenate(parts)


def reference_tfs(fh):
    """All samples as ravix's frames: int8 (time, channel, signal, re/im)."""
    z = reference_samples(fh).transpose(0, 2, 1)
    values = np.stack([z.real, z.imag], axis=-1)
    codes = values.astype(np.int8)
    if not np.array_equal(codes, values):
        fail("baseband's samples are not whole 8-bit codes")
    return codes


def ravix_info(convert, path, sample=None):
    info = {}
    for line in run(convert, *convert_args(sample), "-i", path).splitlines():
        key, _, value = line.partition("=")
        info[key] = value
    return info


def check_metadata(info, fh, keys):
    npol, nchan = fh.sample_shape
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


def check_read(convert, path, work, sample):
    if detect(path) == "vdif":
        return check_read_vdif(convert, path, work, sample)
    if not open_reference(path)[0].complex_data:
        return check_read_real_dada(convert, path, work, sample)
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


def ravix_tfs(convert, path, work, sample, info):
    out = os.path.join(work, "read.raw")
    run(convert, *convert_args(sample), path, out)
    return np.fromfile(out, dtype=np.int8).reshape(int(info["nsamp"]), int(info["nchan"]), int(info["nsig"]), 2)


def check_read_vdif(convert, path, work, sample):
    """VDIF: each complex code becomes the value whose level baseband gives
    it; real samples become channels of a real-to-complex transform of 2N
    samples (bins 0 .. N-1, divided by the square root of 2N), which numpy
    computes here from baseband's levels."""
    fh, keys = open_reference(path, sample)
    info = ravix_info(convert, path, sample)
    nthread, nchan = fh.sample_shape
    rate = fh.sample_rate.to_value("Hz")
    real = not fh.complex_data
    n = REAL_CHANNELS if real else 1
    expect_equal("real input", int(info["real_input"]), int(real))
    expect_equal("signals (threads)", int(info["nsig"]), nthread)
    expect_equal("channels", int(info["nchan"]), nchan * n)
    expect_equal("frames", int(info["nsamp"]), fh.shape[0] // (2 * n) if real else fh.shape[0])
    expect_equal("bits", int(info["nbit"]), fh.bps)
    expect_close("sample time", float(info["tsamp_s"]), (2 * n if real else 1) / rate, 1e-15)
    expect_close("start MJD", float(info["mjd_start"]), fh.start_time.mjd, MJD_TOLERANCE_S / 86400)
    ours = ravix_tfs(convert, path, work, sample, info)
    fh.seek(0)
    z = fh.read()  # (time, thread, channel)
    if not real:
        values = VDIF_VALUES[fh.bps]
        lookup = np.vectorize(lambda v: values.get(int(v), np.nan), otypes=[np.float32])
        theirs = np.stack([z.real, z.imag], axis=-1).transpose(0, 2, 1, 3)  # (time, channel, thread, re/im)
        mapped = lookup(ours)
        bad = np.flatnonzero(mapped.ravel() != theirs.ravel())
        if bad.size:
            fail(f"{bad.size} of {mapped.size} values differ from baseband's levels, first at {bad[0]}")
        return
    expect_real_channels(ours, z, n, REAL_GAIN)


def expect_real_channels(ours, z, n, gain):
    """ours: ravix's frames of real samples z (time, signal, channel) made
    into n channels each by a transform of 2n samples, as numpy does it."""
    nframes, _, nsig, _ = ours.shape
    nchan = z.shape[2]
    x = (z[: nframes * 2 * n] * np.float32(gain)).reshape(nframes, 2 * n, nsig, nchan)
    spectra = np.fft.rfft(x.astype(np.float64), axis=1)[:, :n] / np.sqrt(2 * n)  # (frame, bin, signal, chan)
    spectra = spectra.transpose(0, 3, 1, 2).reshape(nframes, nchan * n, nsig)
    expected = np.clip(np.rint(np.stack([spectra.real, spectra.imag], axis=-1)), -127, 127)
    diff = np.abs(ours - expected)
    # Single against double precision can put a value on the other side of a
    # rounding boundary, never further.
    if diff.max() > 1 or np.count_nonzero(diff) > diff.size // 1000:
        fail(f"channels differ from numpy's transform: {np.count_nonzero(diff)} of {diff.size}, largest {diff.max()}")


def check_read_real_dada(convert, path, work, sample):
    """Real-sampled DADA: 8-bit codes (gain 1) made into channels; the band
    centre moves half an output channel down, onto the transform's bins."""
    fh, keys = open_reference(path)
    info = ravix_info(convert, path)
    npol, nchan = fh.sample_shape
    n = REAL_CHANNELS
    chan_bw = keys["bw"] / nchan / n
    expect_equal("real input", int(info["real_input"]), 1)
    expect_equal("signals", int(info["nsig"]), npol)
    expect_equal("channels", int(info["nchan"]), nchan * n)
    expect_equal("frames", int(info["nsamp"]), fh.shape[0] // (2 * n))
    expect_equal("source", info["source"], keys["source"])
    expect_close("channel bandwidth", float(info["chan_bw_mhz"]), chan_bw, 1e-12)
    expect_close("centre frequency", float(info["freq_mhz"]), keys["freq"] - chan_bw / 2, 1e-9)
    expect_close("sample time", float(info["tsamp_s"]), 2 * n / fh.sample_rate.to_value("Hz"), 1e-15)
    expect_close("start MJD", float(info["mjd_start"]), fh.start_time.mjd, MJD_TOLERANCE_S / 86400)
    fh.seek(0)
    expect_real_channels(ravix_tfs(convert, path, work, sample, info), fh.read(), n, 1.0)


def check_dada(convert, path, work, sample):
    """A DADA file written by ravix, read by baseband: equal samples and metadata."""
    fh, keys = open_reference(path)
    out = os.path.join(work, "written.dada")
    # From frame 100 on, so that the start time written must move with it.
    run(convert, "-o", "100", path, out)
    back = dada.open(out, "rs", squeeze=False)
    nchan = keys_nchan(fh)
    expect_equal("shape", back.shape, (fh.shape[0] - 100,) + tuple(fh.sample_shape))
    expect_close("start MJD", back.start_time.mjd, (fh.start_time + 100 / fh.sample_rate).mjd, MJD_TOLERANCE_S / 86400)
    expect_close("sample rate", back.sample_rate.to_value("Hz"), fh.sample_rate.to_value("Hz"), 1e-6)
    expect_equal("sideband", back.header0.sideband, fh.header0.sideband)
    expect_equal("FREQ", back.header0["FREQ"], keys["freq"])
    expect_equal("BW", back.header0["BW"], keys["bw"] / nchan * nchan)
    expect_equal("SOURCE", back.header0["SOURCE"], keys["source"])
    back_z = back.read()
    if not np.array_equal(back_z, reference_samples(fh)[100:]):
        fail("samples read back by baseband differ")


def keys_nchan(fh):
    return fh.sample_shape[1]


def check_filterbank(convert, path, work, sample):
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
    CHECKS[check](convert, getattr(samples, sample), work, sample)
    print(f"{check} {sample}: equal")
