#include <cmath>

#include "graftel.h"

// Real-input FFT of n values at one-based positions 1 .. n (n a power of
// two) through one complex FFT of n/2 points. Forward (+1) leaves F_0 at
// position 1, F_(n/2) at position 2 and F_j at 2j+1, 2j+2; inverse (-1)
// undoes it up to a factor n/2.
extern "C" void realft(float *data, uint64_t n, int direction) {
  const float c1 = 0.5f;
  float c2;
  double theta = M_PI / static_cast<double>(n >> 1);
  if (direction == 1) {
    c2 = -0.5f;
    four1(data, n >> 1, 1);
  } else {
    c2 = 0.5f;
    theta = -theta;
  }
  const double half = std::sin(0.5 * theta);
  const double wpr = -2.0 * half * half;
  const double wpi = std::sin(theta);
  double wr = 1.0 + wpr;
  double wi = wpi;
  // Separate the transforms of the even and odd values, bin j with its
  // mirror n/2 - j.
  for (uint64_t i = 2; i <= (n >> 2); ++i) {
    const uint64_t i1 = i + i - 1;
    const uint64_t i2 = i1 + 1;
    const uint64_t i3 = n + 3 - i2;
    const uint64_t i4 = i3 + 1;
    const float h1r = c1 * (data[i1] + data[i3]);
    const float h1i = c1 * (data[i2] - data[i4]);
    const float h2r = -c2 * (data[i2] + data[i4]);
    const float h2i = c2 * (data[i1] - data[i3]);
    data[i1] = static_cast<float>(h1r + wr * h2r - wi * h2i);
    data[i2] = static_cast<float>(h1i + wr * h2i + wi * h2r);
    data[i3] = static_cast<float>(h1r - wr * h2r + wi * h2i);
    data[i4] = static_cast<float>(-h1i + wr * h2i + wi * h2r);
    const double previous = wr;
    wr = wr * wpr - wi * wpi + wr;
    wi = wi * wpr + previous * wpi + wi;
  }
  const float first = data[1];
  if (direction == 1) {
    data[1] = first + data[2];
    data[2] = first - data[2];
  } else {
    data[1] = c1 * (first + data[2]);
    data[2] = c1 * (first - data[2]);
    four1(data, n >> 1, -1);
  }
}
