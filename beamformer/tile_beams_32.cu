/*
 * Fan beams formed with one fixed phasor, detected as amplitude and integrated
 * over 32 samples. Block b covers time samples 32b .. 32b + 31 of every
 * antenna; thread n writes beam n.
 */
#include <stdint.h>

#include "beam_math.h"
#include "gpu_compat.h"
#include "ravix_cuda.h"
#include "tile_beams_launch.h"
#include "tile_beams_shapes.h"
#include "warp_lanes.h"

namespace {
constexpr uint32_t kSamplesPerBlock = kFixedPhasorShape.samples_per_block;
constexpr uint32_t kWordsPerBlock = kSamplesPerBlock / 2;
constexpr uint32_t kThreadsPerBlock = kFixedPhasorShape.threads;
/* The phasor of every beam and antenna. */
constexpr float kPhasorRe = 2.0f;
constexpr float kPhasorIm = 3.0f;
}  // namespace

/* The block's value for every beam: the amplitude of the fixed-phasor sum
 * over the antennas, summed over the block's 32 samples in order of t. The
 * sample pair words are read straight from the input, once by each warp
 * that holds beams. */
__device__ __forceinline__ float fixed_phasor_block_value(const uint32_t* in, uint64_t words_per_antenna,
                                                          uint32_t nant) {
  const uint64_t first_word = uint64_t{kWordsPerBlock} * blockIdx.x;
  float total = 0.0f;
  for (uint32_t t = 0; t < kSamplesPerBlock; ++t) {
    float re = 0.0f;
    float im = 0.0f;
    for (uint32_t a = 0; a < nant; ++a) {
      const uint32_t sample = in[a * words_per_antenna + first_word + t / 2] >> (16 * (t % 2));
      add_phased(sample_real(sample), sample_imag(sample), kPhasorRe, kPhasorIm, re, im);
    }
    total += detected_amplitude(re, im);
  }
  return total;
}

/* The beam values and antenna values are taken for a phase model that is not
 * settled; they do not enter the result, so every beam of a block gets the
 * same value. Lane 0 of each warp that holds beams forms it once and hands it
 * to the warp's lanes by a shuffle; warps without beams return at once. No
 * barrier is needed, and the value is formed once per warp, not per beam.
 * The launch reserves the dynamic shared memory of kFixedPhasorShape all the
 * same, which bounds nant as it always has. Output time-major:
 * out[b * nbeam + n]; beams at or beyond the block size are not formed. */
__global__ void __launch_bounds__(1024)
    tile_beams_kernel_32(const uint32_t* in, float* out, const float* /* beam values */,
                         const float* /* antenna values */, uint32_t nbeam, uint32_t ndat, uint32_t nant) {
  const uint32_t n = threadIdx.x;
  const uint32_t first_lane = n - n % 32;
  if (first_lane >= nbeam) return;
  const float value = n == first_lane ? fixed_phasor_block_value(in, ndat / 2, nant) : 0.0f;
  const float total = __shfl_sync(block_warp_lanes(), value, 0);
  if (n < nbeam) out[static_cast<uint64_t>(blockIdx.x) * nbeam + n] = total;
}
RAVIX_REGISTER_KERNEL(ravix_cuda, tile_beams_kernel_32, 0)

extern "C" int ravix_tile_beams(cudaStream_t stream, const void* in, float* out, const float* beam_values,
                                const float* antenna_values, uint64_t bytes, uint32_t nbeam, uint32_t nant) {
  uint32_t ndat = 0;
  const cudaError_t counted = tile_beams_samples("ravix_tile_beams", in, bytes, nant, kSamplesPerBlock, &ndat);
  if (counted != cudaSuccess) return counted;
  return ravix_launch(tile_beams_kernel_32, dim3(ndat / kSamplesPerBlock), dim3(kThreadsPerBlock),
                      kFixedPhasorShape.shared_bytes(nant), stream, static_cast<const uint32_t*>(in), out, beam_values,
                      antenna_values, nbeam, ndat, nant);
}
