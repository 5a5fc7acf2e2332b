#include "calibration_chain.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "device_buffer.h"
#include "fft_rows.h"
#include "lag_search.h"
#include "progress.h"

namespace pipeline {

namespace {

constexpr uint32_t kFine = Processing::kFineChannels;

// Position of fine channel c (FFT order) in ascending frequency.
uint32_t ascending(uint32_t c) { return (c + kFine / 2) % kFine; }

// The TS voltages of one channel of a TFS block.
void extract_channel_ts(const int8_t *block, const ObservationSize &size, uint32_t chan, std::vector<int8_t> &ts) {
  for (uint64_t t = 0; t < size.ndat; ++t)
    std::memcpy(&ts[2 * t * size.nant], block + 2 * (t * size.nchan + chan) * size.nant, 2 * size.nant);
}

// Marks each excision window of the channel that the excision zeroed whole.
void record_excision(const std::vector<float2> &st, const ObservationSize &size, uint32_t block, uint32_t chan,
                     CalibrationResult &result) {
  const uint32_t m = Processing::kSkWindow;
  const uint64_t per_block = size.ndat / m;
  for (uint32_t a = 0; a < size.nant; ++a) {
    for (uint64_t w = 0; w < per_block; ++w) {
      const float2 *first = &st[a * uint64_t{size.ndat} + w * m];
      const bool zeroed = std::all_of(first, first + m, [](float2 v) { return v.x == 0.0f && v.y == 0.0f; });
      const uint64_t index = (uint64_t{chan} * size.nant + a) * result.windows_per_signal + block * per_block + w;
      result.excised[index] = zeroed ? 1 : 0;
    }
  }
}

// Rearranges the per-channel accumulators into product-file rows.
Products to_file_layout(const std::vector<float2> &cc, const std::vector<float2> &ac, const ObservationSize &size,
                        uint32_t nbaseline) {
  const uint64_t row = uint64_t{size.nchan} * kFine;
  Products p{std::vector<float>(size.nant * row), std::vector<float>(2 * nbaseline * row)};
  for (uint32_t f = 0; f < size.nchan; ++f) {
    for (uint32_t c = 0; c < kFine; ++c) {
      const uint64_t column = uint64_t{f} * kFine + ascending(c);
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

void add_products(Products &total, const Products &block) {
  if (total.ac.empty()) {
    total = block;
    return;
  }
  for (size_t i = 0; i < total.ac.size(); ++i) total.ac[i] += block.ac[i];
  for (size_t i = 0; i < total.cc.size(); ++i) total.cc[i] += block.cc[i];
}

std::vector<ravix_baseline_t> cross_baselines(uint32_t nant) {
  std::vector<ravix_baseline_t> list;
  for (uint32_t a = 0; a < nant; ++a)
    for (uint32_t b = a + 1; b < nant; ++b) list.push_back({a, b});
  return list;
}

std::vector<ravix_baseline_t> auto_baselines(uint32_t nant) {
  std::vector<ravix_baseline_t> list;
  for (uint32_t a = 0; a < nant; ++a) list.push_back({a, a});
  return list;
}

}  // namespace

std::vector<float> rephase_scales(const ObservationSize &size, const CalibrationResult &cal) {
  // An FFT of kFine points multiplies the summed power by kFine (Parseval).
  const uint64_t row = uint64_t{size.nchan} * kFine;
  const double samples = static_cast<double>(row) * static_cast<double>(size.samples_per_signal());
  std::vector<float> scales;
  for (uint32_t a = 0; a < size.nant; ++a) {
    double power = 0.0;
    for (uint64_t c = 0; c < row; ++c) power += cal.total.ac[a * row + c];
    const double rms = std::sqrt(power / samples / 2.0);
    scales.push_back(rms > 0.0 ? static_cast<float>(Processing::kTargetRms / rms) : 1.0f);
  }
  return scales;
}

CalibrationResult run_calibration(const ObservationSize &size, const std::vector<int8_t> &tfs,
                                  bool show_progress) {
  CalibrationResult result;
  result.baselines = cross_baselines(size.nant);
  const auto nbaseline = static_cast<uint32_t>(result.baselines.size());
  result.windows_per_signal = size.samples_per_signal() / Processing::kSkWindow;
  result.excised.assign(uint64_t{size.nchan} * size.nant * result.windows_per_signal, 0);

  const uint64_t samples = uint64_t{size.nant} * size.ndat;  // of one channel of a block
  const uint32_t nseg = size.ndat / kFine;
  Stream stream;
  DeviceBuffer<int8_t> d_ts(2 * samples);
  DeviceBuffer<float2> d_st(samples);
  DeviceBuffer<float2> d_spectra(samples);
  DeviceBuffer<float2> d_autos(samples);
  DeviceBuffer<float2> d_cc(uint64_t{size.nchan} * nbaseline * kFine);
  DeviceBuffer<float2> d_ac(uint64_t{size.nchan} * size.nant * kFine);
  DeviceBuffer<ravix_baseline_t> d_cross(nbaseline);
  DeviceBuffer<ravix_baseline_t> d_autos_list(size.nant);
  d_cross.upload(result.baselines.data(), nbaseline);
  const auto autos = auto_baselines(size.nant);
  d_autos_list.upload(autos.data(), size.nant);

  const FftRows channelise(kFine, uint64_t{size.nant} * nseg, FFTW_FORWARD);
  std::vector<int8_t> ts(2 * samples);
  std::vector<float2> st(samples);
  Progress progress("calibration", uint64_t{size.nblock} * size.nchan, show_progress);

  for (uint32_t b = 0; b < size.nblock; ++b) {
    d_cc.clear();
    d_ac.clear();
    const int8_t *block = tfs.data() + b * size.block_bytes();
    for (uint32_t f = 0; f < size.nchan; ++f) {
      extract_channel_ts(block, size, f, ts);
      d_ts.upload(ts.data(), ts.size());
      ravix_transpose_TS_to_ST(d_ts.get(), d_st.get(), d_ts.bytes(), size.nant, stream.get());
      ravix_skzap(d_st.get(), d_st.bytes(), size.nant, Processing::kSkWindow, Processing::kSkLower,
                  Processing::kSkUpper, stream.get());
      stream.finish("excision");
      d_st.download(st.data(), samples);
      record_excision(st, size, b, f, result);

      // Fine channels: FFTs of consecutive stretches of each antenna, which
      // leaves each antenna's block with time slower and channel faster.
      channelise.execute(st.data());
      d_spectra.upload(st.data(), samples);
      ravix_accumulate_cp_spectra(d_spectra.get(), d_cc.get() + uint64_t{f} * nbaseline * kFine, d_cross.get(),
                                  kFine, nseg, nbaseline, size.ndat, stream.get());
      ravix_multiply_baselines(d_autos.get(), d_spectra.get(), d_autos_list.get(), size.ndat, size.nant,
                               stream.get());
      ravix_accumulate_bandpass(d_autos.get(), d_ac.get() + uint64_t{f} * size.nant * kFine, size.nant,
                                size.ndat, kFine, stream.get());
      stream.finish("cross-power spectra");
      progress.update(uint64_t{b} * size.nchan + f + 1);
    }
    result.blocks.push_back(to_file_layout(d_cc.download(), d_ac.download(), size, nbaseline));
    add_products(result.total, result.blocks.back());
  }

  search_delays(size, result, stream);
  return result;
}

}  // namespace pipeline
