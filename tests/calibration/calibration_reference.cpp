/*
 * Computes calibration steps on the host in plain loops, giving tests values to compare with, some
 * of them bit for bit. Float results depend on rounding, so the order of additions, the places of
 * std::fma and the points of division are part of each result. The excision functions turn samples
 * into pairs of power and squared power, add the pairs up, derive an estimate from the two sums
 * and zero the samples in place where it falls outside its limits.
 */
#include "calibration_reference.h"

#include <algorithm>
#include <cmath>

namespace calib_ref {
namespace {

// Only v.y * v.y is rounded before the sum; a plain sum of two products can differ in the last
// bit.
float power(float2 v) { return std::fma(v.x, v.x, v.y * v.y); }

// Takes the sample count, the sum of powers and the sum of squared powers. Four powers of 1 give
// 5/3 * (4 * 4/16 - 1) = 0, while 4, 0, 0, 0 give 5/3 * (4 * 16/16 - 1) = 5. mw must exceed 1. An
// all-zero run gives NaN, which fails both limit comparisons and so is not excised.
float sk(float mw, float s1, float s2) {
  const float factor = (mw + 1.0f) / (mw - 1.0f);
  return factor * std::fma(mw, s2 / (s1 * s1), -1.0f);
}

/* Halving tree over the pairs; the odd pair of a step is folded into pair 0
 * after that step's additions. */
float2 reduce_pairs(std::vector<float2> pairs) {
  // Needs at least one pair. Five pairs add 2 to 0 and 3 to 1, then 4 to 0, and the next step adds
  // 1 to 0.
  for (size_t count = pairs.size(); count > 1;) {
    const size_t half = count / 2;
    for (size_t t = 0; t < half; ++t) {
      pairs[t].x += pairs[t + half].x;
      pairs[t].y += pairs[t + half].y;
    }
    if (count % 2 != 0) {
      pairs[0].x += pairs[2 * half].x;
      pairs[0].y += pairs[2 * half].y;
    }
    count = half;
  }
  return pairs[0];
}

// Both tables are indexed by the base-2 logarithm of the window length in samples, so entry 10
// serves 1024 samples. Entries 0 to 4 are zero in both, which leaves 32 samples as the shortest
// window with a usable range.
constexpr float kLower[20] = {0,        0,        0,        0,        0,        0.387702, 0.492078,
                              0.601904, 0.698159, 0.775046, 0.834186, 0.878879, 0.912209, 0.93677,
                              0.954684, 0.967644, 0.976961, 0.983628, 0.988382, 0.991764};
constexpr float kUpper[20] = {0,       0,       0,       0,       0,       2.73148, 2.166,
                              1.76297, 1.49597, 1.32542, 1.21695, 1.14693, 1.10075, 1.06973,
                              1.04857, 1.03398, 1.02385, 1.01678, 1.01182, 1.00834};

void zero_samples(std::vector<float2>& data, size_t first, size_t count) {
  std::fill_n(data.begin() + static_cast<std::ptrdiff_t>(first), count, float2{0.0f, 0.0f});
}

}  // namespace

// The index is not checked: w must be below 20.
float sk_lower_limit(uint32_t w) { return kLower[w]; }
float sk_upper_limit(uint32_t w) { return kUpper[w]; }

std::vector<float> byte_to_float(const std::vector<int8_t>& in) {
  std::vector<float> out(in.size());
  // Worked out in double and rounded once to float. The half step makes the range symmetric: -128
  // becomes -1 and 127 becomes 1.
  for (size_t i = 0; i < in.size(); ++i) out[i] = static_cast<float>((static_cast<double>(in[i]) + 0.5) / 127.5);
  return out;
}

std::vector<float2> transpose_TS_to_ST(const std::vector<uint8_t>& in, uint32_t nant) {
  const size_t ndat = in.size() / (2 * size_t{nant});
  std::vector<float2> out(ndat * nant);
  for (size_t t = 0; t < ndat; ++t) {
    for (size_t s = 0; s < nant; ++s) {
      const size_t byte = 2 * (t * nant + s);
      // The second byte of a sample goes to x and the first to y. The cast to int8_t restores the
      // sign, so 0xff becomes -1 and not 255.
      out[s * ndat + t] = float2{static_cast<float>(static_cast<int8_t>(in[byte + 1])),
                                 static_cast<float>(static_cast<int8_t>(in[byte]))};
    }
  }
  return out;
}

void accumulate_cp_spectra(const std::vector<float2>& in, std::vector<float2>& out,
                           const std::vector<ravix_baseline_t>& baselines, uint32_t nchan, uint32_t ndat,
                           uint32_t ant_stride) {
  // ant_stride counts values, not bytes, and may exceed nchan * ndat. Results are added to out, so
  // the caller sets its starting content.
  const float scale = static_cast<float>(nchan);
  for (size_t k = 0; k < baselines.size(); ++k) {
    for (size_t c = 0; c < nchan; ++c) {
      float re = 0.0f, im = 0.0f;
      for (size_t t = 0; t < ndat; ++t) {
        const float2 x = in[size_t{ant_stride} * baselines[k].ant_a + c + nchan * t];
        const float2 y = in[size_t{ant_stride} * baselines[k].ant_b + c + nchan * t];
        // Both factors are divided before they are multiplied, which scales the product by 1 /
        // nchan^2. Dividing the product instead could round differently.
        const float xr = x.x / scale, xi = x.y / scale, yr = y.x / scale, yi = y.y / scale;
        re += std::fma(xr, yr, yi * xi);
        im += xr * yi - yr * xi;
      }
      out[k * nchan + c].x += re;
      out[k * nchan + c].y += im;
    }
  }
}

std::vector<float2> multiply_baselines(const std::vector<float2>& in, const std::vector<ravix_baseline_t>& baselines,
                                       uint32_t npt) {
  std::vector<float2> out(baselines.size() * npt);
  for (size_t k = 0; k < baselines.size(); ++k) {
    for (size_t c = 0; c < npt; ++c) {
      const float2 x = in[size_t{baselines[k].ant_a} * npt + c];
      const float2 y = in[size_t{baselines[k].ant_b} * npt + c];
      // Here the second antenna is conjugated, whereas accumulate_cp_spectra conjugates the first.
      out[k * npt + c] = float2{std::fma(x.x, y.x, x.y * y.y), x.y * y.x - x.x * y.y};
    }
  }
  return out;
}

void static_delay(const std::vector<float2>& in, uint32_t nrow, uint32_t npt, std::vector<float>& delays,
                  std::vector<float>& snrs) {
  for (size_t i = 0; i < nrow; ++i) {
    const float2* row = in.data() + i * npt;
    // Powers are taken relative to the first value of the row, which must not be zero.
    const float p0 = power(row[0]);
    float sum = 0, sumsq = 0, max = 0;
    int64_t imax = 0;
    for (uint32_t j = 0; j < npt; ++j) {
      const float w = power(row[j]) / p0;
      sum += w;
      sumsq = std::fma(w, w, sumsq);
      // The strict comparison keeps the first of several equal peaks.
      if (w > max) {
        max = w;
        imax = j;
      }
    }
    // The peak is left out of the mean and the variance, hence npt - 1; a row needs more than one
    // point.
    const float mean = (sum - max) / static_cast<float>(npt - 1);
    const float second = (sumsq - max * max) / static_cast<float>(npt - 1);
    const float sigma = std::sqrt(second - mean * mean);
    const float x1 = static_cast<float>(imax - 1), x2 = static_cast<float>(imax), x3 = static_cast<float>(imax + 1);
    // Neighbours wrap around the row, but x1 to x3 stay consecutive: a peak at 0 reads the last
    // value and places it at -1, as the parabola fit needs.
    const float2 v1 = row[(imax + npt - 1) % npt], v2 = row[imax], v3 = row[(imax + 1) % npt];
    const float y1 = hypotf(v1.x, v1.y), y2 = hypotf(v2.x, v2.y), y3 = hypotf(v3.x, v3.y);
    const float d = (x1 - x2) * (x1 - x3) * (x2 - x3);
    const float a = (x3 * (y2 - y1) + x2 * (y1 - y3) + x1 * (y3 - y2)) / d;
    const float b = (x3 * x3 * (y1 - y2) + x2 * x2 * (y3 - y1) + x1 * x1 * (y2 - y3)) / d;
    const float h = static_cast<float>(npt / 2);
    // -b / (2a) is the vertex of the parabola through the three magnitudes. Shifting by half a row
    // around fmodf makes late positions negative: with npt 8, a vertex at 7 gives fmodf(11, 8) - 4
    // = -1.
    delays[i] = fmodf(h - b / (a + a), static_cast<float>(npt)) - h;
    snrs[i] = (max - mean) / sigma;
  }
}

void accumulate_bandpass(const std::vector<float2>& in, std::vector<float2>& out, uint32_t nant, uint32_t ant_stride,
                         uint32_t nchan) {
  for (size_t a = 0; a < nant; ++a) {
    for (size_t c = 0; c < nchan; ++c) {
      float re = 0, im = 0;
      // Visits channel c of each successive spectrum: with nchan 4 and ant_stride 8, channel 1
      // adds values 1 and 5.
      for (size_t j = c; j < ant_stride; j += nchan) {
        re += in[a * ant_stride + j].x;
        im += in[a * ant_stride + j].y;
      }
      out[a * nchan + c].x += re;
      out[a * nchan + c].y += im;
    }
  }
}

std::vector<uint8_t> skzap_flagged(std::vector<float2>& data, uint32_t nant, uint64_t ndat, uint32_t M, float lower,
                                   float upper) {
  const float mw = static_cast<float>(M);
  std::vector<uint8_t> flags;
  for (size_t a = 0; a < nant; ++a) {
    // Samples after the last whole block of M are neither tested nor changed. Flags come out
    // antenna by antenna, one per block.
    for (size_t k = 0; k < ndat / M; ++k) {
      const size_t first = a * ndat + k * M;
      std::vector<float2> pairs(M);
      for (size_t t = 0; t < M; ++t) {
        const float p = power(data[first + t]);
        pairs[t] = float2{p, p * p};
      }
      const float2 s = reduce_pairs(pairs);
      const float estimate = sk(mw, s.x, s.y);
      const bool excise = estimate > upper || estimate < lower;
      if (excise) zero_samples(data, first, M);
      flags.push_back(excise ? 1 : 0);
    }
  }
  return flags;
}

void skzap(std::vector<float2>& data, uint32_t nant, uint64_t ndat, uint32_t M, float lower, float upper) {
  (void)skzap_flagged(data, nant, ndat, M, lower, upper);
}

std::vector<uint8_t> transpose_TFS_to_FTS(const std::vector<uint8_t>& in, uint32_t nchan, uint32_t nant) {
  const size_t ndat = in.size() / (2 * size_t{nchan} * nant);
  std::vector<uint8_t> out(2 * ndat * nchan * nant);
  for (size_t f = 0; f < nchan; ++f)
    for (size_t t = 0; t < ndat; ++t)
      for (size_t a = 0; a < nant; ++a)
        for (size_t byte = 0; byte < 2; ++byte)
          out[2 * ((f * ndat + t) * nant + a) + byte] = in[2 * ((t * nchan + f) * nant + a) + byte];
  return out;
}

// padded must be at least npt. With npt 4 and padded 8, columns 0 and 1 stay while 2 and 3 move to
// 6 and 7; values are not rescaled.
std::vector<float2> zero_pad_spectra(const std::vector<float2>& in, uint32_t nrow, uint32_t npt, uint32_t padded) {
  std::vector<float2> out(size_t{nrow} * padded, float2{0.0f, 0.0f});
  for (size_t r = 0; r < nrow; ++r)
    for (size_t c = 0; c < npt; ++c) {
      // Frequencies npt/2 and above are the negative ones: they end the row.
      const size_t to = c < npt / 2 ? c : c + padded - npt;
      out[r * padded + to] = in[r * npt + c];
    }
  return out;
}

void skzap2(std::vector<float2>& data, uint32_t nant, uint64_t ndat, uint32_t M) {
  const size_t threads = std::min<uint32_t>(M, 1024);
  // With M 4096, each of the 1024 partial sums takes 4 samples spaced 1024 apart. Above 1024, M
  // must be a multiple of it for the partial sums to cover the block.
  const size_t per = M > 1024 ? M / 1024 : 1;
  const size_t nsums = ndat / M;
  // Ends as the base-2 logarithm of M, rounded down: 10 for M 1024.
  uint32_t first_scale = 0;
  while ((M >> (first_scale + 1)) != 0) ++first_scale;
  for (size_t a = 0; a < nant; ++a) {
    float2* antenna = data.data() + a * ndat;
    std::vector<float2> sums(nsums);
    for (size_t b = 0; b < nsums; ++b) {
      std::vector<float2> pairs(threads);
      for (size_t t = 0; t < threads; ++t) {
        float s1 = 0, s2 = 0;
        for (size_t k = 0; k < per; ++k) {
          const float p = power(antenna[b * M + t + k * threads]);
          s1 += p;
          s2 = std::fma(p, p, s2);
        }
        pairs[t] = float2{s1, s2};
      }
      sums[b] = reduce_pairs(pairs);
    }
    // Windows overlap, so marks are gathered over all scales first and each marked block is zeroed
    // once afterwards.
    std::vector<bool> marked(nsums, false);
    for (size_t q = 0; q < nsums; ++q) {
      for (uint32_t w = first_scale; w < 20; ++w) {
        // Window length in blocks doubles with each scale: for M 1024, w 12 spans 4 blocks or 4096
        // samples.
        const size_t len = size_t{1} << (w - first_scale);
        // A window running past the last block is skipped, not shortened, since its limits hold
        // for the full length only.
        if (q + len > nsums) continue;
        float s1 = 0, s2 = 0;
        for (size_t i = q; i < q + len; ++i) {
          s1 += sums[i].x;
          s2 += sums[i].y;
        }
        const float estimate = sk(static_cast<float>(static_cast<uint32_t>(len * M)), s1, s2);
        // One window out of range marks all its blocks, even those that passed at shorter scales.
        if (estimate < kLower[w] || estimate > kUpper[w]) std::fill_n(marked.begin() + q, len, true);
      }
    }
    for (size_t q = 0; q < nsums; ++q) {
      if (marked[q]) zero_samples(data, a * ndat + q * M, M);
    }
  }
}

}  // namespace calib_ref
