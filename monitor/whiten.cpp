#include <algorithm>
#include <cmath>
#include <vector>

#include "graftel.h"

namespace {
constexpr int64_t kRmsSamples = 1024;
}

// Removes the median level of each segment and scales the spectrum to unit
// rms, estimated from 1024 evenly spaced values. Bins that are exactly 0
// (cut out by the caller) stay 0. Without 1024 values or with segments of
// fewer than two values there is nothing sound to estimate: the spectrum is
// left as it is.
extern "C" void whiten(float *x, int64_t m, int64_t segments) {
  if (segments <= 0 || m < kRmsSamples || m / segments < 2) return;
  const int64_t length = m / segments;

  std::vector<float> median(static_cast<size_t>(segments));
  std::vector<float> scratch(static_cast<size_t>(length) + 1);  // one-based
  for (int64_t t = 0; t < segments; ++t) {
    std::copy(x + t * length, x + (t + 1) * length, scratch.begin() + 1);
    median[t] = selectmed(static_cast<uint64_t>(length / 2), static_cast<uint64_t>(length),
                          scratch.data());
  }
  for (int64_t i = 0; i < m; ++i) {
    // Values past the last whole segment belong to the last one.
    if (x[i] != 0.0f) x[i] -= median[std::min(i / length, segments - 1)];
  }

  const int64_t step = m / kRmsSamples;
  float sum = 0.0f;
  for (int64_t i = 0; i < m; i += step) sum += x[i] * x[i];
  const float rms = static_cast<float>(std::sqrt(static_cast<double>(sum) * 0x1p-10));
  // A zero rms would turn the whole spectrum into infinities and NaNs.
  if (rms == 0.0f) return;
  for (int64_t i = 0; i < m; ++i) x[i] /= rms;
}
