/*
 * Fan beams with phasors computed on the GPU: beam n's phasor for antenna a
 * is e^(i theta), theta = beam_values[n] * antenna_values[a].
 */
#include <stdint.h>

#include "beam_math.h"
#include "gpu_compat.h"

namespace {
constexpr uint32_t kSamplesIntegrated = 32;
}

/* Block b stages time samples b * blockDim.x + n, one per thread, of every
 * antenna (sample words, antenna a's sample t at a * ndat + t; samples at or
 * beyond ndat staged as zero) in 2 * blockDim.x * nant bytes of dynamic shared
 * memory. Thread n < nbeam forms beam n over the first 32 staged samples and
 * writes the sum of their amplitudes at out[b * nbeam + n]. Blocks of 32 to
 * 1024 threads; beams at or beyond the block size are not formed. */
__global__ void __launch_bounds__(1024)
    tile_beams_kernel(const uint16_t* in, float* out, const float* beam_values, const float* antenna_values,
                      uint32_t nbeam, uint64_t ndat, uint32_t nant) {
  RAVIX_DYNAMIC_SHARED(uint16_t, staged);
  const uint32_t n = threadIdx.x;
  const uint32_t block_size = blockDim.x;
  const uint64_t t = static_cast<uint64_t>(blockIdx.x) * block_size + n;
  for (uint32_t a = 0; a < nant; ++a) staged[a * block_size + n] = t < ndat ? in[a * ndat + t] : 0;
  __syncthreads();
  if (n >= nbeam) return;

  const float beam_value = beam_values[n];
  float total = 0.0f;
  for (uint32_t s = 0; s < kSamplesIntegrated; ++s) {
    float re = 0.0f;
    float im = 0.0f;
    for (uint32_t a = 0; a < nant; ++a) {
      const float theta = beam_value * antenna_values[a];
      const uint32_t sample = staged[a * block_size + s];
      add_phased(sample_real(sample), sample_imag(sample), cosf(theta), sinf(theta), re, im);
    }
    total += detected_amplitude(re, im);
  }
  out[static_cast<uint64_t>(blockIdx.x) * nbeam + n] = total;
}
RAVIX_REGISTER_KERNEL(ravix_cuda, tile_beams_kernel, 0)
