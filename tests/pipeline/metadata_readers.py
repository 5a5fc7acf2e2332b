"""Runs ravix_pipeline with the observation's metadata and an antenna layout
given on the command line, and reads what the field's tools see: pysigproc
the fan-beam filterbank header, baseband the tied beam's DADA header,
Python's csv module the frequencies and times of the tables. Every value
must be the one the options asked for, in a lower sideband (frequency
falling with the channel number), which no default run exercises.

usage: metadata_readers.py RAVIX_PIPELINE WORK_DIR
"""
import csv
import os
import shutil
import subprocess
import sys

from baseband import dada
from pysigproc import SigprocFile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checks import expect_close, expect_equal, fail  # noqa: E402

NANT, NCHAN, NDAT = 4, 4, 2048
CENTRE_MHZ, CHAN_BW_MHZ = 150.0, 2.5
# Lower sideband: channel 0 is the highest, the band centre 1.5 channels below it.
CHANNEL0_MHZ = CENTRE_MHZ + (NCHAN - 1) / 2 * CHAN_BW_MHZ
TSAMP_S = 1e-6 / CHAN_BW_MHZ  # sampled at the channel width when --tsamp is not given
MJD = 60000.25
SOURCE = "J1234-4506"
RAJ, DEJ = 123456.7, -450607.8  # 12:34:56.7, -45:06:07.8 as SIGPROC writes them
FAN_SAMPLES = 1024
FINE = 64

LAYOUT = """# four antennas on a line, 1 m apart
pointing 0.3   # the tied beam's direction cosine
antenna 0
antenna 1.0
antenna 2.0
antenna 3.0  # the last
"""


def run(program, work):
    layout = os.path.join(work, "layout.txt")
    with open(layout, "w") as f:
        f.write(LAYOUT)
    out = os.path.join(work, "out")
    args = [program, "-q", "-c", str(NCHAN), "-n", str(NDAT), "-b", "1", "-o", out, "--layout", layout,
            "--freq", str(CENTRE_MHZ), "--chan-bw", str(CHAN_BW_MHZ), "--sideband", "lower", "--mjd", str(MJD),
            "--source", SOURCE, "--ra", "12:34:56.7", "--dec", "-45:06:07.8"]
    done = subprocess.run(args, capture_output=True, text=True)
    # The checks against the injected sky may fail with the layout's
    # pointing; the run itself must complete.
    if done.returncode not in (0, 2) or not os.path.exists(os.path.join(out, "report.md")):
        fail(f"{' '.join(args)} exited with {done.returncode}: {done.stderr.strip()}")
    with open(os.path.join(out, "report.md")) as f:
        return out, f.read()


def check_report(report, work):
    for text in ("Observation: 4 antennas",  # the layout's count, no -a given
                 "with the options --freq --chan-bw --sideband --mjd --source --ra --dec",
                 "lower sideband", "Beams formed with the geometry of antenna layout " + os.path.join(work, "layout.txt"),
                 "the tied beam points at direction 0.300", "| tied, on source | 0.300 |"):
        if text not in report:
            fail(f"report.md lacks {text!r}")


def check_filterbank(out):
    path = os.path.join(out, "beams", "fan00.fil")
    fil = SigprocFile(path)
    expect_equal("fan00.fil source_name", fil.source_name.decode(), SOURCE)
    expect_equal("fan00.fil nchans", fil.nchans, NCHAN)
    expect_close("fan00.fil fch1 (channel 0, the highest)", fil.fch1, CHANNEL0_MHZ, 1e-9)
    expect_close("fan00.fil foff (negative: frequency falls)", fil.foff, -CHAN_BW_MHZ, 1e-12)
    expect_close("fan00.fil tsamp", fil.tsamp, FAN_SAMPLES * TSAMP_S, 1e-15)
    expect_equal("fan00.fil tstart", fil.tstart, MJD)
    expect_close("fan00.fil src_raj", fil.src_raj, RAJ, 1e-6)
    expect_close("fan00.fil src_dej", fil.src_dej, DEJ, 1e-6)


def check_dada(out):
    fh = dada.open(os.path.join(out, "beams", "tied.dada"), "rs", squeeze=False)
    h = fh.header0
    expect_equal("tied.dada SOURCE", h["SOURCE"], SOURCE)
    expect_close("tied.dada FREQ (band centre)", h["FREQ"], CENTRE_MHZ, 1e-9)
    expect_close("tied.dada BW (negative: lower sideband)", h["BW"], -NCHAN * CHAN_BW_MHZ, 1e-9)
    expect_close("tied.dada sample rate (MHz)", fh.sample_rate.to_value("MHz"), CHAN_BW_MHZ, 1e-9)
    expect_close("tied.dada start (MJD)", fh.start_time.mjd, MJD, 1e-9)
    # baseband's own reading of the sign of BW: frequency falls.
    expect_equal("tied.dada sideband", h.sideband, False)
    fh.close()


def check_tables(out):
    with open(os.path.join(out, "products", "bandpasses.csv"), newline="") as f:
        rows = list(csv.DictReader(f))
    expect_equal("bandpasses.csv rows", len(rows), NCHAN * FINE)
    for row in rows:
        chan, fine = int(row["coarse_channel"]), int(row["fine_channel"])
        want = CHANNEL0_MHZ - chan * CHAN_BW_MHZ - (fine - FINE / 2) * CHAN_BW_MHZ / FINE
        expect_close(f"bandpasses.csv frequency of channel {chan}, fine {fine}", float(row["frequency_mhz"]), want, 1e-6)
    with open(os.path.join(out, "products", "delays.csv"), newline="") as f:
        for row in csv.DictReader(f):
            expect_close(f"delays.csv delay_ns of antenna {row['antenna']}", float(row["delay_ns"]),
                         float(row["delay_samples"]) * TSAMP_S * 1e9, 1e-3)
    with open(os.path.join(out, "products", "excision.csv"), newline="") as f:
        for row in csv.DictReader(f):
            chan = int(row["channel"])
            expect_close("excision.csv frequency", float(row["frequency_mhz"]), CHANNEL0_MHZ - chan * CHAN_BW_MHZ, 1e-6)
            expect_close("excision.csv start_s", float(row["start_s"]), int(row["first_sample"]) * TSAMP_S, 1e-12)


def main():
    if len(sys.argv) != 3:
        fail(__doc__)
    program, work = sys.argv[1], sys.argv[2]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    out, report = run(program, work)
    check_report(report, work)
    check_filterbank(out)
    check_dada(out)
    check_tables(out)
    shutil.rmtree(work)
    print("metadata from the options read back by pysigproc, baseband and csv")


if __name__ == "__main__":
    main()
