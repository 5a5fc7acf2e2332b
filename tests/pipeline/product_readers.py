"""Reads ravix_pipeline's beam files with the field's tools, and its CSV
tables with Python's csv module.

pysigproc reads every filterbank file, baseband the tied beam's DADA file.
Headers are compared with the observation's documented metadata (the
frequencies of the channels, their order and the sample times). The tables
of delays, bandpasses and excised windows are compared with the report, the
monitor files, the excised waterfall and the injected truth.

  run    a small run of the pipeline: the data against what the run's report
         and monitor files show and against the injected interference,
         which marks known channels at known times
  coded  files that coded_beam_files writes from made-up values that say
         where they belong: every value checked

usage: product_readers.py run RAVIX_PIPELINE WORK_DIR
       product_readers.py coded CODED_BEAM_FILES WORK_DIR
"""
import csv
import os
import re
import shutil
import subprocess
import sys

import numpy as np
from baseband import dada
from pysigproc import SigprocFile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checks import expect_close, expect_equal, fail  # noqa: E402

# The observation: 8 antennas, 4 channels, 2 blocks of 4096 samples, so
# that every channel has fan-beam spectra without interference.
NANT, NCHAN, NDAT, NBLOCK = 8, 4, 4096, 2
NSAMP = NDAT * NBLOCK
# docs/pipeline.md: channel 0 is centred on 1200 MHz, the band spans a
# quarter of that in the upper sideband, channels are complex sampled at
# their bandwidth, the observation starts at MJD 60676.
LOWEST_MHZ = 1200.0
BAND_MHZ = LOWEST_MHZ * 0.25
START_MJD = 60676.0
SOURCE = "RAVIX_SYNTH_SRC"
FAN_BEAMS = 24
FINE = 64  # fine channels of the correlator per coarse channel
FAN_SAMPLES = 1024  # consecutive samples in one fan-beam spectrum
WINDOW = 256  # excision window: samples in one waterfall spectrum
# A spectrum holding a burst (a tone of 20 to 30 codes against noise of rms
# 6, over at least a quarter of the spectrum's samples) has at least twice
# the power of the quietest spectrum of its channel; noise alone stays
# within a few per cent.
BURST_OVER_QUIETEST = 2.0
# The sky model: receiver noise of rms 6 codes per part on every antenna,
# the source 4.5 codes per part at unit gain (each antenna's gain is in the
# report's Delays table).
NOISE_RMS, SOURCE_RMS = 6.0, 4.5


def run_pipeline(program, out):
    args = [program, "-q", "-a", str(NANT), "-c", str(NCHAN), "-n", str(NDAT), "-b", str(NBLOCK), "-o", out]
    done = subprocess.run(args, capture_output=True, text=True)
    if done.returncode != 0:
        fail(f"{' '.join(args)} exited with {done.returncode}: {done.stderr.strip()}")
    with open(os.path.join(out, "report.md")) as f:
        return f.read()


def table_rows(report, heading):
    """The cells of the body rows of a section's first table."""
    rows = []
    for line in report[report.index("## " + heading):].splitlines()[1:]:
        if line.startswith("|"):
            rows.append(line)
        elif rows:
            break
    return [[c.strip() for c in row.strip("|").split("|")] for row in rows[2:]]


def bursts(report):
    """(channel, first sample, samples) of every injected burst."""
    return [(int(r[0]), int(r[1]), int(r[2])) for r in table_rows(report, "Interference")]


def burst_cells(report, samples_per_spectrum, nspectra):
    """Which (spectrum, channel) cells hold some of a burst."""
    cells = np.zeros((nspectra, NCHAN), dtype=bool)
    for chan, first, n in bursts(report):
        cells[first // samples_per_spectrum:(first + n - 1) // samples_per_spectrum + 1, chan] = True
    return cells


def read_filterbank(path, samples, nspectra, nchan=NCHAN):
    """The file's spectra (time, channel) of `samples` channel samples
    each, after checking its header."""
    chan_bw = BAND_MHZ / nchan
    fil = SigprocFile(path)
    expect_equal(f"{path}: source_name", fil.source_name.decode(), SOURCE)
    expect_equal(f"{path}: data_type", fil.data_type, 1)
    expect_equal(f"{path}: nbits", fil.nbits, 32)
    expect_equal(f"{path}: nifs", fil.nifs, 1)
    expect_equal(f"{path}: nchans", fil.nchans, nchan)
    # Channel 0, the lowest, comes first: frequency rises through the file.
    expect_equal(f"{path}: fch1", fil.fch1, LOWEST_MHZ)
    expect_close(f"{path}: foff", fil.foff, chan_bw, 1e-12)
    expect_close(f"{path}: tsamp", fil.tsamp, samples * 1e-6 / chan_bw, 1e-18)
    expect_equal(f"{path}: tstart", fil.tstart, START_MJD)
    expect_equal(f"{path}: spectra", int(fil.nspectra), nspectra)
    expect_equal(f"{path}: bytes", os.path.getsize(path), fil.hdrbytes + nspectra * nchan * 4)
    return fil, fil.get_data(0, nspectra)[:, 0, :]


def expect_bursts_where_injected(what, spectra, cells):
    """The cells holding a burst, and only those, stand well above the
    quietest spectrum of their channel: wrong channel order or time order
    moves them."""
    loud = spectra > BURST_OVER_QUIETEST * spectra.min(axis=0)
    if not np.array_equal(loud, cells):
        fail(f"{what}: loud (spectrum, channel) cells {np.argwhere(loud).tolist()}, "
             f"bursts injected in {np.argwhere(cells).tolist()}")


def check_fan_beams(out, report):
    nspectra = NSAMP // FAN_SAMPLES
    rows = table_rows(report, "Beams")
    brightest = next(int(r[0].split()[0]) for r in rows if "brightest" in r[0])
    totals = []
    loudest = None  # per cell, the largest power over the quietest of its beam and channel
    for beam in range(FAN_BEAMS):
        path = os.path.join(out, "beams", f"fan{beam:02d}.fil")
        fil, spectra = read_filterbank(path, FAN_SAMPLES, nspectra)
        expect_equal(f"{path}: ibeam", fil.ibeam, beam)
        expect_equal(f"{path}: nbeams", fil.nbeams, FAN_BEAMS)
        totals.append(spectra.astype(np.float64).sum())
        relative = spectra / spectra.min(axis=0)
        loudest = relative if loudest is None else np.maximum(loudest, relative)
    totals = np.array(totals)
    # The report's relative power of every beam, to its three decimals.
    for beam, row in enumerate(rows):
        expect_close(f"fan beam {beam} relative power", totals[beam] / totals[brightest], float(row[2]), 5.1e-4)
    expect_equal("brightest fan beam", int(np.argmax(totals)), brightest)
    source = float(re.search(r"Source at direction (-?[0-9.]+)", report).group(1))
    direction = -1.0 + (2.0 * brightest + 1.0) / FAN_BEAMS
    expect_close("brightest fan beam's direction", direction, source, 1.0 / 12 + 5e-4)
    # Each burst shines in some beams (the delay correction turns its phase
    # from antenna to antenna).
    expect_bursts_where_injected("fan beams", loudest, burst_cells(report, FAN_SAMPLES, nspectra))


def tied_beam_power(out):
    _, spectra = read_filterbank(os.path.join(out, "beams", "tied.fil"), 1, NSAMP)
    return spectra


def check_tied_power(out, report):
    spectra = tied_beam_power(out)
    # The monitor file holds the same powers added over the channels in
    # single precision, channel 0 first: the sums must agree to the bit.
    series = np.fromfile(os.path.join(out, "monitor", "tiedbeam.ts"), dtype=np.float32)
    summed = np.zeros(NSAMP, dtype=np.float32)
    for chan in range(NCHAN):
        summed += spectra[:, chan]
    if not np.array_equal(summed, series):
        fail(f"tied beam power differs from monitor/tiedbeam.ts in {np.count_nonzero(summed != series)} samples")


def read_dada(path, nsamp, nchan=NCHAN):
    """The file's samples (time, channel), after checking its header."""
    chan_bw = BAND_MHZ / nchan
    fh = dada.open(path, "rs", squeeze=False)
    h = fh.header0
    expect_equal("DADA shape", fh.shape, (nsamp, 1, nchan))
    expect_equal("DADA source", h["SOURCE"], SOURCE)
    expect_close("DADA sample rate (MHz)", fh.sample_rate.to_value("MHz"), chan_bw, 1e-9)
    expect_close("DADA start (MJD)", fh.start_time.mjd, START_MJD, 1e-9)
    expect_close("DADA FREQ (band centre)", h["FREQ"], LOWEST_MHZ + (nchan - 1) / 2 * chan_bw, 1e-9)
    expect_close("DADA BW", h["BW"], BAND_MHZ, 1e-9)
    z = fh.read()[:, 0, :]
    fh.close()
    return z


def check_tied_voltages(out, report):
    z = read_dada(os.path.join(out, "beams", "tied.dada"), NSAMP)
    if np.max(np.abs(np.concatenate([z.real, z.imag]))) >= 127:
        fail("tied-beam voltages reach the clip at 127")
    # The voltages are the tied beam's divided by sqrt(NANT) and rounded:
    # each lies within half a code per part of the power's square root.
    expected = np.sqrt(tied_beam_power(out).astype(np.float64) / NANT)
    worst = np.max(np.abs(np.abs(z.astype(np.complex128)) - expected))
    if not worst <= np.sqrt(0.5) + 1e-4:
        fail(f"tied-beam voltage magnitudes differ from the power's by up to {worst:.3f}")
    if not np.std(z.real) > 2.0:
        fail(f"tied-beam voltages have an rms of {np.std(z.real):.3f} codes: scaled away")


def check_waterfalls(out, report):
    nspectra = NSAMP // WINDOW
    cells = burst_cells(report, WINDOW, nspectra)
    _, before = read_filterbank(os.path.join(out, "beams", "waterfall.fil"), WINDOW, nspectra)
    expect_bursts_where_injected("waterfall", before, cells)
    _, after = read_filterbank(os.path.join(out, "beams", "waterfall_excised.fil"), WINDOW, nspectra)
    # Excision zeroes whole windows: the bursts' cells are empty, the rest
    # as before unless a false alarm took them.
    if np.any(after[cells] != 0):
        fail("excised waterfall keeps power where bursts were")
    kept = (~cells) & (after != 0)
    if not np.array_equal(after[kept], before[kept]) or np.count_nonzero(kept) < 0.9 * np.count_nonzero(~cells):
        fail("excised waterfall differs from the waterfall outside the bursts")


EXCISION_HEADER = ["block", "channel", "frequency_mhz", "antenna", "first_sample", "last_sample", "start_s", "end_s"]


def read_table(out, name, header):
    """The rows of a CSV table as dicts, after checking its header row."""
    path = os.path.join(out, "products", name)
    with open(path, newline="") as f:
        reader = csv.DictReader(f)
        expect_equal(f"{name}: header", reader.fieldnames, header)
        rows = list(reader)
    for i, row in enumerate(rows):
        if None in row or None in row.values():
            fail(f"{name}: row {i + 1} has {len(row)} cells, the header {len(header)}")
    return rows


def check_delay_table(out, report):
    rows = read_table(out, "delays.csv", ["antenna", "delay_samples", "delay_ns"])
    truth = table_rows(report, "Delays")  # antenna, injected, recovered, error, gain
    expect_equal("delays.csv: antennas", [int(r["antenna"]) for r in rows], list(range(NANT)))
    sample_ns = 1e3 / (BAND_MHZ / NCHAN)
    for row, (_, injected, recovered, _, _) in zip(rows, truth):
        delay = float(row["delay_samples"])
        what = f"delays.csv antenna {row['antenna']}"
        # The report rounds to three decimals.
        expect_close(f"{what} against the report", delay, float(recovered), 5e-4 + 1e-9)
        expect_close(f"{what} against the injected delay", delay, float(injected), 0.1)
        expect_close(f"{what} in ns", float(row["delay_ns"]), delay * sample_ns, 1e-4)


def check_bandpass_table(out, report):
    header = ["coarse_channel", "fine_channel", "frequency_mhz"] + [f"ant{a}_power_code2" for a in range(NANT)]
    rows = read_table(out, "bandpasses.csv", header)
    expect_equal("bandpasses.csv: rows", len(rows), NCHAN * FINE)
    chan_bw = BAND_MHZ / NCHAN
    powers = np.array([[float(r[f"ant{a}_power_code2"]) for a in range(NANT)] for r in rows])
    for i, row in enumerate(rows):
        coarse, fine = divmod(i, FINE)
        expect_equal(f"bandpasses.csv row {i + 1}: channels", (int(row["coarse_channel"]), int(row["fine_channel"])),
                     (coarse, fine))
        # Fine channels rise in frequency, the coarse channel's centre at FINE / 2.
        expect_close(f"bandpasses.csv row {i + 1}: frequency", float(row["frequency_mhz"]),
                     LOWEST_MHZ + coarse * chan_bw + (fine - FINE // 2) * chan_bw / FINE, 1e-6)
    # Summed over antennas and taken back to sums over every FFT of the
    # observation, the monitor file's bandpass.
    monitor = np.fromfile(os.path.join(out, "monitor", "bandpass.bp"), dtype=np.float32)
    summed = powers.sum(axis=1) * NSAMP
    worst = np.max(np.abs(summed - monitor) / monitor)
    if not worst <= 1e-5:
        fail(f"bandpasses.csv summed over antennas differs from monitor/bandpass.bp by up to {worst:.2g} (relative)")
    # In a channel without interference each antenna's mean power per sample
    # is the receiver noise plus the source at the antenna's injected gain,
    # over the windows that a false alarm did not zero.
    burst_channels = {chan for chan, _, _ in bursts(report)}
    clean = [c for c in range(NCHAN) if c not in burst_channels]
    if not clean:
        fail("every channel holds a burst: no clean channel to compare powers in")
    zeroed = {}
    for row in read_table(out, "excision.csv", EXCISION_HEADER):
        key = (int(row["channel"]), int(row["antenna"]))
        zeroed[key] = zeroed.get(key, 0) + 1
    gains = [float(r[4]) for r in table_rows(report, "Delays")]
    for a, gain in enumerate(gains):
        for c in clean:
            kept = 1 - zeroed.get((c, a), 0) * WINDOW / NSAMP
            expected = (2 * NOISE_RMS**2 + 2 * (SOURCE_RMS * gain)**2) * kept
            expect_close(f"bandpasses.csv antenna {a}: mean power in clean channel {c}",
                         powers[c * FINE:(c + 1) * FINE, a].mean(), expected, 0.05 * expected)


def check_excision_table(out, report):
    rows = read_table(out, "excision.csv", EXCISION_HEADER)
    chan_bw = BAND_MHZ / NCHAN
    tsamp = 1e-6 / chan_bw
    windows = set()
    for i, row in enumerate(rows):
        block, chan, ant, first, last = (int(row[k]) for k in
                                         ("block", "channel", "antenna", "first_sample", "last_sample"))
        what = f"excision.csv row {i + 1}"
        if not (first % WINDOW == 0 and last == first + WINDOW - 1 and block == first // NDAT and 0 <= ant < NANT):
            fail(f"{what}: not one whole excision window of antenna and block: {row}")
        expect_close(f"{what}: frequency", float(row["frequency_mhz"]), LOWEST_MHZ + chan * chan_bw, 1e-6)
        expect_close(f"{what}: start", float(row["start_s"]), first * tsamp, 1e-8 * first * tsamp)
        expect_close(f"{what}: end", float(row["end_s"]), (last + 1) * tsamp, 1e-8 * (last + 1) * tsamp)
        windows.add((chan, ant, first))
    expect_equal("excision.csv: windows listed once each", len(windows), len(rows))
    # Inside each burst, the windows the report counts as excised.
    for chan, first, n in bursts(report):
        row = next(r for r in table_rows(report, "Interference") if (int(r[0]), int(r[1])) == (chan, first))
        inside = sum(1 for c, _, s in windows if c == chan and first <= s < first + n)
        expect_equal(f"excision.csv: windows in the burst of channel {chan} at {first}", inside,
                     int(row[4].split(" of ")[0]))
    # Over the whole observation: hits and false alarms of the excision check.
    counts = re.search(r"\| excision \| \w+ \| (\d+) of \d+ injected windows excised, (\d+) false alarms", report)
    expect_equal("excision.csv: windows", len(rows), int(counts.group(1)) + int(counts.group(2)))
    # Antenna 0's excised waterfall is zero in exactly its windows listed.
    _, after = read_filterbank(os.path.join(out, "beams", "waterfall_excised.fil"), WINDOW, NSAMP // WINDOW)
    listed = np.zeros_like(after, dtype=bool)
    for chan, ant, first in windows:
        if ant == 0:
            listed[first // WINDOW, chan] = True
    if not np.array_equal(after == 0, listed):
        fail(f"antenna 0's windows in excision.csv {np.argwhere(listed).tolist()}, "
             f"empty in the excised waterfall {np.argwhere(after == 0).tolist()}")


def check_run(program, work):
    report = run_pipeline(program, work)
    for check in [check_fan_beams, check_tied_power, check_tied_voltages, check_waterfalls, check_delay_table,
                  check_bandpass_table, check_excision_table]:
        check(work, report)


# coded_beam_files: 3 channels, 2 blocks of 2048 samples; channel c of
# spectrum s of beam (or file) b holds b * 100000 + s * 10 + c.
CODED_NCHAN, CODED_NSAMP = 3, 4096


def expect_coded(path, spectra, b):
    s, c = np.indices(spectra.shape)
    expected = (b * 100000 + s * 10 + c).astype(np.float32)
    if not np.array_equal(spectra, expected):
        fail(f"{path}: {np.count_nonzero(spectra != expected)} values not where they belong")


def check_coded(program, work):
    os.makedirs(work)
    done = subprocess.run([program, work], capture_output=True, text=True)
    if done.returncode != 0:
        fail(f"{program} exited with {done.returncode}: {done.stderr.strip()}")
    beams = os.path.join(work, "beams")
    for b in range(FAN_BEAMS):
        path = os.path.join(beams, f"fan{b:02d}.fil")
        fil, spectra = read_filterbank(path, FAN_SAMPLES, CODED_NSAMP // FAN_SAMPLES, CODED_NCHAN)
        expect_equal(f"{path}: ibeam", fil.ibeam, b)
        expect_equal(f"{path}: nbeams", fil.nbeams, FAN_BEAMS)
        expect_coded(path, spectra, b)
    for name, samples, b in [("tied.fil", 1, 30), ("waterfall.fil", WINDOW, 40), ("waterfall_excised.fil", WINDOW, 50)]:
        path = os.path.join(beams, name)
        fil, spectra = read_filterbank(path, samples, CODED_NSAMP // samples, CODED_NCHAN)
        expect_equal(f"{path}: ibeam", fil.ibeam, 0)
        expect_equal(f"{path}: nbeams", fil.nbeams, 1)
        expect_coded(path, spectra, b)
    z = read_dada(os.path.join(beams, "tied.dada"), CODED_NSAMP, CODED_NCHAN)
    s, c = np.indices(z.shape)
    # Real part: the sample modulo 100; imaginary part: minus the channel, less one.
    if not np.array_equal(z, (s % 100) - 1j * (c + 1)):
        fail("tied.dada: samples not where they belong")


MODES = {"run": check_run, "coded": check_coded}

if __name__ == "__main__":
    if len(sys.argv) != 4 or sys.argv[1] not in MODES:
        print(__doc__)
        sys.exit(2)
    mode, program, work = sys.argv[1:]
    shutil.rmtree(work, ignore_errors=True)
    MODES[mode](program, work)
    print("every file read back as written")
