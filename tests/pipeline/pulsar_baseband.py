"""The synthetic pulsar through the field's own tools: baseband reads the
tied-array beam's DADA file of a pipeline run, baseband-tasks dedisperses
it coherently at the injected dispersion measure, squares it and folds it
at the injected period; the profile's peak must stand well above the noise
at the pulse's phase.

usage: pulsar_baseband.py RAVIX_PIPELINE WORK_DIR
"""
import os
import shutil
import subprocess
import sys

import astropy.units as u
import numpy as np
from baseband import dada
from baseband_tasks.dispersion import Dedisperse
from baseband_tasks.functions import Square
from baseband_tasks.integration import Fold

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checks import expect_close, fail  # noqa: E402

# A pulsar set on the command line, so that its period and DM are exact:
# 16 antennas, 32 channels, 2 blocks of 4096 samples (0.87 ms, 13.7 pulses).
PERIOD_US, DM = 64.0, 0.03
ARGS = ["-q", "-a", "16", "-c", "32", "-n", "4096", "-b", "2", "-P", str(PERIOD_US), "-D", str(DM)]
BINS = 64
# The pulse peaks at phase 0.5 at infinite frequency, late by the 16
# samples of the fractional-delay filter (docs/pipeline.md, Pulsar).
TSAMP_US = 1.0 / 9.375
PEAK_PHASE = 0.5 + 16 * TSAMP_US / PERIOD_US
# The pipeline's own fold of these data gives about 40; coherent
# dedispersion leaves no smearing within a channel.
MIN_SNR = 20.0


def snr(profile):
    """Peak above the median over 1.4826 times the median absolute deviation."""
    median = np.median(profile)
    sigma = 1.4826 * np.median(np.abs(profile - median))
    return (profile.max() - median) / sigma


def folded_profile(path):
    fh = dada.open(path, "rs")
    header = fh.header0
    nchan = header["NCHAN"]
    bandwidth = header["BW"] * u.MHz
    # Channel centres from the header's band centre and width (upper sideband).
    frequency = header["FREQ"] * u.MHz - bandwidth / 2 + bandwidth / nchan * (np.arange(nchan) + 0.5)
    reference = frequency.max()
    dedispersed = Dedisperse(fh, DM * u.pc / u.cm**3, reference_frequency=reference, frequency=frequency,
                             sideband=np.ones(nchan, dtype=int))
    # At the reference frequency the pulses arrive late by its dispersion delay.
    delay = (4.148808e3 * DM / reference.to_value(u.MHz) ** 2) * u.s
    start = fh.start_time

    def phase(t):
        return (((t - start).to(u.s) - delay) / (PERIOD_US * u.us)).to_value(u.one) * u.cycle

    fold = Fold(Square(dedispersed), BINS, phase, samples_per_frame=dedispersed.samples_per_frame)
    profile = fold.read()
    fold.close()
    return np.asarray(profile).reshape(-1, BINS, nchan).sum(axis=(0, 2))


def main():
    if len(sys.argv) != 3:
        fail(__doc__)
    program, work = sys.argv[1], sys.argv[2]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    out = os.path.join(work, "run")
    done = subprocess.run([program, *ARGS, "-o", out], capture_output=True, text=True)
    if done.returncode != 0:
        fail(f"the pipeline exited with {done.returncode}: {done.stderr.strip()}")
    profile = folded_profile(os.path.join(out, "beams", "tied.dada"))
    figure = snr(profile)
    peak = (np.argmax(profile) + 0.5) / BINS
    print(f"baseband-tasks profile: S/N {figure:.1f}, peak at phase {peak:.3f} (expected {PEAK_PHASE:.3f})")
    if not figure >= MIN_SNR:
        fail(f"the folded profile's S/N is {figure:.1f}, below {MIN_SNR}")
    expect_close("peak phase", peak, PEAK_PHASE, 1.5 / BINS)
    shutil.rmtree(work)


if __name__ == "__main__":
    main()
