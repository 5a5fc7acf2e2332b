// Channelisation of raw voltages: every block of npt time samples of each
// antenna becomes one time sample of npt channels, in place.
#include "ravix_util.h"

#include <cstdio>
#include <fftw3.h>

namespace {

// FFTW's planner keeps global state, and callers may channelise frames from
// several threads at once: have FFTW serialise its planner, once, at load.
const bool planner_is_thread_safe = [] {
  fftwf_make_planner_thread_safe();
  return true;
}();

// Reads one antenna's npt successive samples (2 * nant bytes apart) with the
// +0.5 offset that centres the 8-bit codes.
void load_antenna(fftwf_complex *in, const int8_t *block, unsigned nant, unsigned a, unsigned npt) {
  for (uint64_t k = 0; k < npt; ++k) {
    const int8_t *sample = block + 2 * (k * nant + a);
    in[k][0] = static_cast<float>(sample[0]) + 0.5f;
    in[k][1] = static_cast<float>(sample[1]) + 0.5f;
  }
}

// floor() for values well inside the 32-bit range, without the library call
// that a plain x86-64 build makes for std::floor; a transform of 8-bit data
// stays within a few hundred.
int32_t floor_to_int(double x) {
  const auto truncated = static_cast<int32_t>(x);
  return x < truncated ? truncated - 1 : truncated;
}

// Scales by 1/npt and stores floor(x - 0.5) modulo 256, without saturation.
int8_t to_code(float value, unsigned npt) {
  const float scaled = value / static_cast<float>(npt);
  const int32_t code = floor_to_int(static_cast<double>(scaled) - 0.5);
  return static_cast<int8_t>(static_cast<uint8_t>(static_cast<uint32_t>(code) & 0xffu));
}

void store_antenna(int8_t *block, const fftwf_complex *out, unsigned nant, unsigned a, unsigned npt) {
  for (uint64_t m = 0; m < npt; ++m) {
    int8_t *sample = block + 2 * (m * nant + a);
    sample[0] = to_code(out[m][0], npt);
    sample[1] = to_code(out[m][1], npt);
  }
}

}  // namespace

extern "C" int ravix_channelise_frame(int8_t *buffer, uint64_t bytes, unsigned nant, unsigned npt) {
  if (nant == 0 || npt == 0) {
    fprintf(stderr, "cannot channelise %u antennas with a transform of %u points\n", nant, npt);
    return -1;
  }
  const size_t array_bytes = sizeof(fftwf_complex) * npt;
  auto *in = static_cast<fftwf_complex *>(fftwf_malloc(array_bytes));
  auto *out = static_cast<fftwf_complex *>(fftwf_malloc(array_bytes));
  if (in == nullptr || out == nullptr) {
    fprintf(stderr, "could not allocated %ld bytes\n", static_cast<long>(array_bytes));
    fftwf_free(in);
    fftwf_free(out);
    return -1;
  }
  fftwf_plan plan = fftwf_plan_dft_1d(static_cast<int>(npt), in, out, FFTW_FORWARD, FFTW_ESTIMATE);

  const uint64_t block_bytes = uint64_t{2} * nant * npt;
  const uint64_t nblocks = bytes / block_bytes;
  for (uint64_t b = 0; b < nblocks; ++b) {
    int8_t *block = buffer + b * block_bytes;
    for (unsigned a = 0; a < nant; ++a) {
      load_antenna(in, block, nant, a, npt);
      fftwf_execute_dft(plan, in, out);
      store_antenna(block, out, nant, a, npt);
    }
  }

  fftwf_free(in);
  fftwf_free(out);
  fftwf_destroy_plan(plan);
  return 0;
}
