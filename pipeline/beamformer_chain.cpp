#include "beamformer_chain.h"

#include <algorithm>
#include <cmath>

#include "device_array.h"
#include "launch_groups.h"
#include "progress.h"
#include "ravix_cuda.h"

namespace pipeline {

namespace {

using gpu::check_cuda;

constexpr uint32_t kTaps = Processing::kDelayTaps;
constexpr uint32_t kOverlap = 2 * (kTaps / 2);  // samples before a block that the filter reads
constexpr uint32_t kBeams = Processing::kBeams;
constexpr uint32_t kPowerSamples = 512;         // integration of one fan-beam value
constexpr uint32_t kPhasorPeriod = 32;          // entries per channel of the rephasing table

float2 phasor(double phase) { return {static_cast<float>(std::cos(phase)), static_cast<float>(std::sin(phase))}; }

// Fan-beam phasors of every channel: beam B, antenna a undoes the phase of
// a source in beam B's direction (real parts of all beams, then imaginary).
std::vector<float> fan_phasors(const ObservationSize &size, const Instrument &instrument) {
  const uint64_t per_chan = uint64_t{2} * kBeams * size.nant;
  std::vector<float> table(per_chan * size.nchan);
  for (uint32_t f = 0; f < size.nchan; ++f) {
    float *t = &table[f * per_chan];
    for (uint32_t b = 0; b < kBeams; ++b) {
      for (uint32_t a = 0; a < size.nant; ++a) {
        const float2 p = phasor(-instrument.phase(a, f, beam_direction(b)));
        t[b * size.nant + a] = p.x;
        t[(kBeams + b) * size.nant + a] = p.y;
      }
    }
  }
  return table;
}

std::vector<float2> tie_phasors(const ObservationSize &size, const Instrument &instrument, double direction) {
  std::vector<float2> table(uint64_t{size.nchan} * size.nant);
  for (uint32_t f = 0; f < size.nchan; ++f)
    for (uint32_t a = 0; a < size.nant; ++a)
      table[f * size.nant + a] = phasor(-instrument.phase(a, f, direction));
  return table;
}

// Tied-beam phasors of every fan beam's direction (channel slowest, then
// beam, antenna fastest): the fan phasors as complex pairs, so that a tied
// beam forms a fan beam's voltage sample by sample.
std::vector<float2> fan_tie_phasors(const ObservationSize &size, const Instrument &instrument) {
  std::vector<float2> table(uint64_t{size.nchan} * kBeams * size.nant);
  for (uint32_t b = 0; b < kBeams; ++b) {
    const std::vector<float2> beam = tie_phasors(size, instrument, beam_direction(b));
    for (uint32_t f = 0; f < size.nchan; ++f)
      std::copy_n(&beam[uint64_t{f} * size.nant], size.nant, &table[(uint64_t{f} * kBeams + b) * size.nant]);
  }
  return table;
}

// All device buffers of the chain, sized for one block.
struct Buffers {
  explicit Buffers(const ObservationSize &s)
      : tfs(s.block_bytes()), fst(s.block_bytes()), delayed(s.block_bytes()),
        overlap(uint64_t{2} * kTaps * s.nchan * s.nant), delays(uint64_t{s.nchan} * s.nant),
        rephase(uint64_t{kPhasorPeriod} * s.nchan), fan(uint64_t{2} * kBeams * s.nant * s.nchan),
        tie_on(uint64_t{s.nchan} * s.nant), tie_off(uint64_t{s.nchan} * s.nant),
        beams(uint64_t{s.nchan} * kBeams * (s.ndat / kPowerSamples)), tied_on(uint64_t{s.nchan} * s.ndat),
        tied_off(uint64_t{s.nchan} * s.ndat), sum_ft(uint64_t{2} * s.nchan * s.ndat),
        sum_tf(uint64_t{2} * s.nchan * s.ndat), fan_tie(uint64_t{s.nchan} * kBeams * s.nant),
        fan_tied(uint64_t{s.nchan} * kBeams * s.ndat) {}
  gpu::DeviceArray<int8_t> tfs, fst, delayed, overlap;
  gpu::DeviceArray<float> delays;
  gpu::DeviceArray<float2> rephase;
  gpu::DeviceArray<float> fan;
  gpu::DeviceArray<float2> tie_on, tie_off;
  gpu::DeviceArray<float> beams;
  gpu::DeviceArray<float2> tied_on, tied_off;
  gpu::DeviceArray<int8_t> sum_ft, sum_tf;
  gpu::DeviceArray<float2> fan_tie, fan_tied;  // fan beams' voltages, channel, beam, time
};

// Keeps the last samples of every signal of this block's FST input as the
// next block's overlap, oldest first.
void carry_overlap(const ObservationSize &size, Buffers &d, const gpu::Stream &stream) {
  const uint64_t signals = uint64_t{size.nchan} * size.nant;
  for (uint64_t sig = 0; sig < signals; ++sig) {
    const int8_t *last = d.fst.get() + 2 * (sig * size.ndat + size.ndat - kOverlap);
    check_cuda(cudaMemcpyAsync(d.overlap.get() + 2 * sig * kTaps, last, 2 * kOverlap, cudaMemcpyDeviceToDevice,
                               stream.get()),
               "overlap copy");
  }
}

// TFS to FST in groups of channels whose tile fits a block's shared memory.
// Each group's rows are gathered into a TFS block of its own on the way up,
// at the group's place in the device buffer so that no launch reads what a
// later upload overwrites; its FST result is the group's part of the FST
// buffer. One group is the block as it is.
void transpose_to_fst(const ObservationSize &size, const int8_t *block, Buffers &d, const gpu::Stream &stream,
                      std::vector<int8_t> &staging) {
  const uint64_t row = uint64_t{2} * size.nchan * size.nant;  // one time sample of every signal
  for (const Group &g : groups_of(size.nchan, tfs_to_fst_channels(size.nant))) {
    const uint64_t width = uint64_t{2} * g.count * size.nant;
    const uint64_t place = uint64_t{2} * g.first * size.nant * size.ndat;
    if (width == row) {
      d.tfs.upload(block, row * size.ndat);
    } else {
      staging.resize(width * size.ndat);
      for (uint64_t t = 0; t < size.ndat; ++t)
        std::copy_n(block + t * row + uint64_t{2} * g.first * size.nant, width, staging.data() + t * width);
      d.tfs.upload(staging.data(), staging.size(), place);
    }
    check_cuda(ravix_input_transpose_TFS_to_FST(stream.get(), d.tfs.get() + place, d.fst.get() + place,
                                                width * size.ndat, g.count, size.nant),
               "TFS to FST");
  }
}

// Rephasing in groups of antennas that the scale table holds: each group's
// scales go into the table (in stream order) before its launches. One
// group covers every channel in one launch; otherwise each channel's run
// of the group's antennas is a launch of its own.
void rephase(const ObservationSize &size, Buffers &d, const gpu::Stream &stream, const std::vector<float> &scales) {
  const uint64_t signal_bytes = uint64_t{2} * size.ndat;
  for (const Group &g : groups_of(size.nant, kRephaseAntennas)) {
    check_cuda(ravix_input_rephase_scales(stream.get(), scales.data() + g.first, sizeof(float) * g.count),
               "rephase scales");
    if (g.count == size.nant) {
      check_cuda(ravix_input_rephase(stream.get(), d.delayed.get(), d.rephase.get(), size.block_bytes(), size.nchan,
                                     size.nant),
                 "rephase");
      continue;
    }
    for (uint32_t f = 0; f < size.nchan; ++f)
      check_cuda(ravix_input_rephase(stream.get(), d.delayed.get() + (uint64_t{f} * size.nant + g.first) * signal_bytes,
                                     d.rephase.get() + uint64_t{f} * kPhasorPeriod, g.count * signal_bytes, 1, g.count),
                 "rephase");
  }
}

// FT to TF in groups of channels whose tile fits a block's shared memory,
// each into its own part of the TF buffer (TF of the group's channels).
void transpose_to_tf(const ObservationSize &size, Buffers &d, const gpu::Stream &stream) {
  for (const Group &g : groups_of(size.nchan, kFtToTfChannels)) {
    const uint64_t place = uint64_t{2} * g.first * size.ndat;
    check_cuda(ravix_input_transpose_FT_to_TF(stream.get(), d.sum_ft.get() + place, d.sum_tf.get() + place,
                                              uint64_t{2} * g.count * size.ndat, g.count),
               "FT to TF");
  }
}

// The antenna sum's TF groups, downloaded, into TF of every channel.
void download_antenna_sum(const ObservationSize &size, const Buffers &d, int8_t *tf, std::vector<int8_t> &staging) {
  const std::vector<Group> groups = groups_of(size.nchan, kFtToTfChannels);
  if (groups.size() == 1) {
    d.sum_tf.download(tf, d.sum_tf.count());
    return;
  }
  staging.resize(d.sum_tf.count());
  d.sum_tf.download(staging.data(), staging.size());
  for (const Group &g : groups) {
    const int8_t *part = staging.data() + uint64_t{2} * g.first * size.ndat;
    for (uint64_t t = 0; t < size.ndat; ++t)
      std::copy_n(part + t * 2 * g.count, 2 * g.count, tf + 2 * (t * size.nchan + g.first));
  }
}

void form_beams_of_channel(const ObservationSize &size, Buffers &d, const gpu::Stream &stream, uint32_t f) {
  const uint64_t chan_bytes = uint64_t{2} * size.nant * size.ndat;
  const int8_t *st = d.delayed.get() + f * chan_bytes;
  check_cuda(ravix_tile_beams_precomp(stream.get(), st, d.beams.get() + uint64_t{f} * kBeams * (size.ndat / kPowerSamples),
                                      d.fan.get() + uint64_t{f} * 2 * kBeams * size.nant, chan_bytes, kBeams,
                                      size.nant),
             "fan beams");
  check_cuda(ravix_tie_beam(stream.get(), st, d.tied_on.get() + uint64_t{f} * size.ndat,
                            d.tie_on.get() + uint64_t{f} * size.nant, chan_bytes, size.nant),
             "tied beam");
  check_cuda(ravix_tie_beam(stream.get(), st, d.tied_off.get() + uint64_t{f} * size.ndat,
                            d.tie_off.get() + uint64_t{f} * size.nant, chan_bytes, size.nant),
             "off-source tied beam");
  for (uint32_t b = 0; b < kBeams; ++b) {
    const uint64_t beam = uint64_t{f} * kBeams + b;
    check_cuda(ravix_tie_beam(stream.get(), st, d.fan_tied.get() + beam * size.ndat,
                              d.fan_tie.get() + beam * size.nant, chan_bytes, size.nant),
               "fan beam voltages");
  }
}

// Keeps the block's tied-beam powers (FT) in TF order.
void keep_powers(const std::vector<float2> &tied, const ObservationSize &size, float *tf) {
  for (uint32_t f = 0; f < size.nchan; ++f) {
    for (uint32_t t = 0; t < size.ndat; ++t) {
      const float2 v = tied[uint64_t{f} * size.ndat + t];
      tf[uint64_t{t} * size.nchan + f] = v.x * v.x + v.y * v.y;
    }
  }
}

int8_t voltage_code(float v) { return static_cast<int8_t>(std::clamp(std::lround(v), -127L, 127L)); }

// The block's tied-beam voltages (FT) as complex 8-bit TF samples, divided
// by the square root of the antenna count: the receiver noise keeps about
// the rms of one antenna and the source's gain stays far from the clip.
void quantise_voltages(const std::vector<float2> &tied, const ObservationSize &size, int8_t *tf) {
  const float scale = 1.0f / std::sqrt(static_cast<float>(size.nant));
  for (uint32_t f = 0; f < size.nchan; ++f) {
    for (uint32_t t = 0; t < size.ndat; ++t) {
      const float2 v = tied[uint64_t{f} * size.ndat + t];
      int8_t *out = tf + 2 * (uint64_t{t} * size.nchan + f);
      out[0] = voltage_code(v.x * scale);
      out[1] = voltage_code(v.y * scale);
    }
  }
}

// Keeps the block's fan-beam powers (channel, beam, value) as spectra
// (beam, integration, channel). The
// kernel gives, for every 1024 samples, the power of the even and of the
// odd samples: their sum is the power of the 1024 consecutive samples.
void add_fan_beams(const std::vector<float> &beams, const ObservationSize &size, uint32_t block,
                   BeamformerResult &result) {
  constexpr uint32_t kValuesPerSpectrum = Processing::kFanIntegration / kPowerSamples;
  const uint64_t per_block = size.ndat / kPowerSamples;
  const uint64_t spectra_per_beam = size.samples_per_signal() / Processing::kFanIntegration;
  const uint64_t first_spectrum = uint64_t{block} * size.ndat / Processing::kFanIntegration;
  for (uint32_t f = 0; f < size.nchan; ++f) {
    for (uint32_t b = 0; b < kBeams; ++b) {
      for (uint64_t v = 0; v < per_block; ++v) {
        const float p = beams[(uint64_t{f} * kBeams + b) * per_block + v];
        const uint64_t spectrum = b * spectra_per_beam + first_spectrum + v / kValuesPerSpectrum;
        result.fan_spectra[spectrum * size.nchan + f] += p;
      }
    }
  }
}

// Adds the block's fan-beam voltages (channel, beam, time) as power over
// kFanFoldSamples samples into the finer spectra (beam, integration,
// channel).
void add_fan_fold(const std::vector<float2> &voltages, const ObservationSize &size, uint32_t block,
                  BeamformerResult &result) {
  const uint64_t per_beam = size.samples_per_signal() / kFanFoldSamples;
  const uint64_t first = uint64_t{block} * size.ndat / kFanFoldSamples;
  for (uint32_t f = 0; f < size.nchan; ++f) {
    for (uint32_t b = 0; b < kBeams; ++b) {
      const float2 *v = &voltages[(uint64_t{f} * kBeams + b) * size.ndat];
      float *spectra = &result.fan_fold_spectra[(b * per_beam + first) * size.nchan + f];
      for (uint32_t t = 0; t < size.ndat; ++t)
        spectra[uint64_t{t / kFanFoldSamples} * size.nchan] += v[t].x * v[t].x + v[t].y * v[t].y;
    }
  }
}

}  // namespace

double off_source_direction(const Instrument &instrument) {
  double best = beam_direction(0);
  for (uint32_t b = 1; b < kBeams; ++b)
    if (instrument.response(beam_direction(b), instrument.pointing) < instrument.response(best, instrument.pointing))
      best = beam_direction(b);
  return best;
}

BeamformerResult run_beamformer(const ObservationSize &size, const Instrument &whole, const BeamformerInputs &inputs,
                                const std::vector<int8_t> &tfs, bool show_progress, uint32_t first_channel) {
  const Instrument instrument = whole.channels({first_channel, size.nchan});
  BeamformerResult result;
  result.off_direction = off_source_direction(whole);
  const uint64_t fan_spectra = size.samples_per_signal() / Processing::kFanIntegration;
  result.fan_spectra.assign(uint64_t{kBeams} * fan_spectra * size.nchan, 0.0f);
  result.fan_fold_spectra.assign(uint64_t{kBeams} * size.nchan * (size.samples_per_signal() / kFanFoldSamples),
                                 0.0f);
  result.tied_spectra.resize(uint64_t{size.nchan} * size.samples_per_signal());
  result.tied_off_spectra.resize(uint64_t{size.nchan} * size.samples_per_signal());
  result.tied_voltages.resize(uint64_t{2} * size.nchan * size.samples_per_signal());
  result.antenna_sum.resize(uint64_t{2} * size.nchan * size.samples_per_signal());

  gpu::Stream stream;
  Buffers d(size);
  d.overlap.clear();  // nothing precedes the first block
  std::vector<float> delays(uint64_t{size.nchan} * size.nant);
  for (uint32_t f = 0; f < size.nchan; ++f)
    for (uint32_t a = 0; a < size.nant; ++a)
      delays[f * size.nant + a] = static_cast<float>(-inputs.antenna_delays[a]);
  d.delays.upload(delays.data(), delays.size());
  // The source model does not move in time: no fringe rotation is needed.
  const std::vector<float2> identity(d.rephase.count(), float2{1.0f, 0.0f});
  d.rephase.upload(identity.data(), identity.size());
  const std::vector<float> fan = fan_phasors(size, instrument);
  d.fan.upload(fan.data(), fan.size());
  d.fan_tie.upload(fan_tie_phasors(size, instrument).data(), d.fan_tie.count());
  d.tie_on.upload(tie_phasors(size, instrument, instrument.pointing).data(), d.tie_on.count());
  d.tie_off.upload(tie_phasors(size, instrument, result.off_direction).data(), d.tie_off.count());

  const uint64_t bytes = size.block_bytes();
  std::vector<int8_t> staging;  // a group's voltages on their way up or down
  Progress progress("beamformer", size.nblock, show_progress);
  for (uint32_t b = 0; b < size.nblock; ++b) {
    transpose_to_fst(size, tfs.data() + b * bytes, d, stream, staging);
    progress.clear();  // the delay launcher prints lines of its own
    check_cuda(ravix_input_delay_fractional(stream.get(), d.fst.get(), d.delayed.get(), d.overlap.get(),
                                            d.delays.get(), bytes, size.nchan, size.nant, kTaps),
               "fractional delay");
    carry_overlap(size, d, stream);
    rephase(size, d, stream, inputs.scales);
    for (uint32_t f = 0; f < size.nchan; ++f) form_beams_of_channel(size, d, stream, f);
    check_cuda(ravix_input_sum_ant(stream.get(), d.delayed.get(), d.sum_ft.get(), bytes, size.nchan, size.nant),
               "antenna sum");
    transpose_to_tf(size, d, stream);
    stream.finish("beamformer");

    add_fan_beams(d.beams.download(), size, b, result);
    add_fan_fold(d.fan_tied.download(), size, b, result);
    const std::vector<float2> tied = d.tied_on.download();
    const uint64_t first = uint64_t{b} * size.ndat;
    keep_powers(tied, size, &result.tied_spectra[first * size.nchan]);
    quantise_voltages(tied, size, &result.tied_voltages[2 * first * size.nchan]);
    keep_powers(d.tied_off.download(), size, &result.tied_off_spectra[first * size.nchan]);
    download_antenna_sum(size, d, result.antenna_sum.data() + b * d.sum_tf.count(), staging);
    progress.update(b + 1);
  }
  return result;
}

void sum_tied_beams(const ObservationSize &size, BeamformerResult &beams) {
  beams.tied_power.assign(size.samples_per_signal(), 0.0f);
  double on = 0.0;
  double off = 0.0;
  for (uint64_t t = 0; t < size.samples_per_signal(); ++t) {
    for (uint32_t f = 0; f < size.nchan; ++f) {
      const uint64_t i = t * size.nchan + f;
      beams.tied_power[t] += beams.tied_spectra[i];
      on += beams.tied_spectra[i];
      off += beams.tied_off_spectra[i];
    }
  }
  const double count = static_cast<double>(size.nchan) * static_cast<double>(size.samples_per_signal());
  beams.tied_on_power = on / count;
  beams.tied_off_power = off / count;
}

std::vector<double> fan_beam_power(const std::vector<float> &spectra, uint32_t nbeams) {
  std::vector<double> power(nbeams, 0.0);
  const uint64_t per_beam = nbeams == 0 ? 0 : spectra.size() / nbeams;
  for (uint32_t b = 0; b < nbeams; ++b)
    for (uint64_t i = 0; i < per_beam; ++i) power[b] += spectra[b * per_beam + i];
  return power;
}

}  // namespace pipeline
