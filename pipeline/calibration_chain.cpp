/*
 * Sends voltages to the GPU block by block and works through each block one channel at a time.
 * measure_calibration transposes a channel into d_st, excises and transforms it in place there,
 * and accumulates cross and auto products into per-block arrays, which are then added to running
 * totals. Blocks and totals both pass through to_file_layout on their way to the host, which
 * reorders them into file rows. The delay search reads the cross totals while they are still on
 * the device, and rephase_scales needs only the finished total.
 */
#include "calibration_chain.h"

#include <algorithm>
#include <cmath>

#include "device_array.h"
#include "fft_plan.h"
#include "lag_search.h"
#include "progress.h"

namespace pipeline {

namespace {

// Used as the FFT length, as the stride of the accumulators and as the number of columns per
// coarse channel, so all three stay equal.
constexpr uint32_t kFine = Processing::kFineChannels;

// Position of fine channel c (FFT order) in ascending frequency.
uint32_t ascending(uint32_t c) { return (c + kFine / 2) % kFine; }

// Copies the excision flags of block `block` (one per window of every
// channel and antenna, window fastest) to their places among the whole
// observation's.
void record_excision(const std::vector<uint8_t> &flags, const ObservationSize &size, uint32_t block,
                     CalibrationResult &result) {
  const uint64_t per_block = size.ndat / Processing::kSkWindow;
  // A signal is numbered channel * nant + antenna, the order of the flags on the device: with 2
  // antennas, channel 3 of antenna 1 is signal 7. Its blocks lie end to end in the result.
  for (uint64_t signal = 0; signal < uint64_t{size.nchan} * size.nant; ++signal)
    std::copy_n(&flags[signal * per_block], per_block,
                &result.excised[signal * result.windows_per_signal + block * per_block]);
}

// Rearranges the per-channel accumulators into product-file rows.
Products to_file_layout(const std::vector<float2> &cc, const std::vector<float2> &ac, const ObservationSize &size,
                        uint32_t nbaseline) {
  // The accumulators have the channel slowest, then antenna or baseline, while the file rows have
  // antenna or baseline slowest, so every value moves. For nchan 2 and kFine 4, channel 1, fine
  // channel 0 goes to column 4 + 2 = 6; for baseline 1 that is floats 28 and 29 of cc.
  const uint64_t row = uint64_t{size.nchan} * kFine;
  Products p{std::vector<float>(size.nant * row), std::vector<float>(2 * nbaseline * row)};
  for (uint32_t f = 0; f < size.nchan; ++f) {
    for (uint32_t c = 0; c < kFine; ++c) {
      const uint64_t column = uint64_t{f} * kFine + ascending(c);
      // An antenna's product with itself is a power, so only the real part is kept.
      for (uint32_t a = 0; a < size.nant; ++a)
        p.ac[a * row + column] = ac[(uint64_t{f} * size.nant + a) * kFine + c].x;
      for (uint32_t k = 0; k < nbaseline; ++k) {
        const float2 v = cc[(uint64_t{f} * nbaseline + k) * kFine + c];
        p.cc[2 * (k * row + column)] = v.x;
        p.cc[2 * (k * row + column) + 1] = v.y;
      }
    }
  }
  return p;
}

// For 3 antennas the order is (0,1), (0,2), (1,2). Rows of the products and of the delay search
// are identified by position in this list, so the order must not change between them.
std::vector<ravix_baseline_t> cross_baselines(uint32_t nant) {
  std::vector<ravix_baseline_t> list;
  for (uint32_t a = 0; a < nant; ++a)
    for (uint32_t b = a + 1; b < nant; ++b) list.push_back({a, b});
  return list;
}

// Pairing each antenna with itself lets the baseline multiplication also produce the powers for
// the bandpasses.
std::vector<ravix_baseline_t> auto_baselines(uint32_t nant) {
  std::vector<ravix_baseline_t> list;
  for (uint32_t a = 0; a < nant; ++a) list.push_back({a, a});
  return list;
}

}  // namespace

std::vector<float> rephase_scales(const ObservationSize &size, const CalibrationResult &cal) {
  // An FFT of kFine points multiplies the summed power by kFine (Parseval).
  const uint64_t row = uint64_t{size.nchan} * kFine;
  // The factor kFine inside row cancels the gain of the FFT; the rest counts the samples of one
  // antenna over all channels.
  const double samples = static_cast<double>(row) * static_cast<double>(size.samples_per_signal());
  std::vector<float> scales;
  for (uint32_t a = 0; a < size.nant; ++a) {
    double power = 0.0;
    for (uint64_t c = 0; c < row; ++c) power += cal.total.ac[a * row + c];
    // The mean power of a complex sample is shared by its two parts. Parts with an rms of 10 give
    // a mean power of 200, halved to 100, whose root is 10 again.
    const double rms = std::sqrt(power / samples / 2.0);
    // An antenna without power keeps a scale of 1, which avoids a division by zero.
    scales.push_back(rms > 0.0 ? static_cast<float>(Processing::kTargetRms / rms) : 1.0f);
  }
  return scales;
}

CalibrationResult measure_calibration(const ObservationSize &size, const std::vector<int8_t> &tfs,
                                      bool show_progress) {
  CalibrationResult result;
  result.baselines = cross_baselines(size.nant);
  const auto nbaseline = static_cast<uint32_t>(result.baselines.size());
  result.windows_per_signal = size.samples_per_signal() / Processing::kSkWindow;
  // Sized before the loop because record_excision writes each block's flags by index.
  result.excised.assign(uint64_t{size.nchan} * size.nant * result.windows_per_signal, 0);

  const uint64_t samples = uint64_t{size.nant} * size.ndat;  // of one channel of a block
  const uint32_t nseg = size.ndat / kFine;
  const uint32_t nsignal = size.nchan * size.nant;
  gpu::Stream stream;
  gpu::DeviceArray<int8_t> d_tfs(size.block_bytes());
  gpu::DeviceArray<int8_t> d_fts(size.block_bytes());
  gpu::DeviceArray<float2> d_st(samples);  // one channel: antenna, time
  const uint64_t flags_per_channel = uint64_t{size.nant} * (size.ndat / Processing::kSkWindow);
  gpu::DeviceArray<uint8_t> d_flags(size.nchan * flags_per_channel);  // channel, antenna, window
  gpu::DeviceArray<float2> d_autos(samples);
  const uint64_t cc_values = uint64_t{size.nchan} * nbaseline * kFine;
  const uint64_t ac_values = uint64_t{size.nchan} * size.nant * kFine;
  gpu::DeviceArray<float2> d_cc(cc_values), d_cc_total(cc_values);
  gpu::DeviceArray<float2> d_ac(ac_values), d_ac_total(ac_values);
  const gpu::DeviceArray<ravix_baseline_t> d_cross(result.baselines);
  const gpu::DeviceArray<ravix_baseline_t> d_autos_list(auto_baselines(size.nant));
  // The totals are cleared once, the per-block arrays at the start of each block, because the
  // accumulation adds to what is already there.
  d_cc_total.clear();
  d_ac_total.clear();

  // Fine channels: FFTs of consecutive stretches of each antenna of a
  // channel, which leaves each antenna's block with time slower and channel
  // faster, in FFT order.
  const FftPlan fine(kFine, uint64_t{size.nant} * nseg, stream.get());
  std::vector<uint8_t> flags(d_flags.count());
  Progress progress("calibration", uint64_t{size.nblock} * size.nchan, show_progress);

  for (uint32_t b = 0; b < size.nblock; ++b) {
    d_cc.clear();
    d_ac.clear();
    d_tfs.upload(tfs.data() + b * size.block_bytes(), size.block_bytes());
    ravix_transpose_TFS_to_FTS(d_tfs.get(), d_fts.get(), d_fts.bytes(), size.nchan, size.nant, stream.get());
    for (uint32_t f = 0; f < size.nchan; ++f) {
      // A complex sample takes 2 bytes, so with 4 antennas of 1024 samples channel 3 starts at
      // byte 2 * 3 * 4096 = 24576.
      ravix_transpose_TS_to_ST(d_fts.get() + 2 * f * samples, d_st.get(), 2 * samples, size.nant,
                               stream.get());
      // Excision works on windows of time samples, so it has to come before the FFT overwrites
      // d_st with spectra.
      ravix_skzap_flagged(d_st.get(), d_flags.get() + f * flags_per_channel, d_st.bytes(), size.nant,
                          Processing::kSkWindow, Processing::kSkLower, Processing::kSkUpper, stream.get());
      fine.forward(d_st.get());
      ravix_accumulate_cp_spectra(d_st.get(), d_cc.get() + uint64_t{f} * nbaseline * kFine, d_cross.get(), kFine,
                                  nseg, nbaseline, size.ndat, stream.get());
      // The products go to d_autos, which leaves the spectra in d_st as they are.
      ravix_multiply_baselines(d_autos.get(), d_st.get(), d_autos_list.get(), size.ndat, size.nant, stream.get());
      ravix_accumulate_bandpass(d_autos.get(), d_ac.get() + uint64_t{f} * size.nant * kFine, size.nant,
                                size.ndat, kFine, stream.get());
    }
    // The running totals: each row of the block's products is a bandpass of
    // one time sample added to the total's row, value by value.
    ravix_accumulate_bandpass(d_cc.get(), d_cc_total.get(), size.nchan * nbaseline, kFine, kFine, stream.get());
    ravix_accumulate_bandpass(d_ac.get(), d_ac_total.get(), nsignal, kFine, kFine, stream.get());
    // The downloads below read what the queued work has written, so the stream is finished first.
    stream.finish("calibration block");
    d_flags.download(flags.data(), flags.size());
    // The flags must be stored now, since the next block reuses both the device array and the host
    // vector.
    record_excision(flags, size, b, result);
    result.blocks.push_back(to_file_layout(d_cc.download(), d_ac.download(), size, nbaseline));
    progress.update(uint64_t{b + 1} * size.nchan);
  }
  result.total = to_file_layout(d_cc_total.download(), d_ac_total.download(), size, nbaseline);

  // The search is given the totals in device order, channel slowest and fine channels in FFT
  // order, not the file layout just made.
  search_delays(size, d_cc_total, stream, result);
  return result;
}

CalibrationResult run_calibration(const ObservationSize &size, const std::vector<int8_t> &tfs,
                                  bool show_progress) {
  CalibrationResult result = measure_calibration(size, tfs, show_progress);
  // Works in place on the rows that the search has stored in the result.
  solve_delays(size, result);
  return result;
}

}  // namespace pipeline
