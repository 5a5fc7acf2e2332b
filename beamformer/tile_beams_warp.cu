/*
 * Fan beams with one warp per beam: lane l loads the phasor of antenna
 * g + l (g = 0, 32, 64, ...) and hands it to the other lanes by shuffles, so
 * each phasor is read from global memory once per warp. Blocks of 1024
 * threads (32 warps, 32 beams per pass); phasors in the caller's layout (real
 * parts at B * nant + a, imaginary parts at (nbeam + B) * nant + a).
 */
#include <stdint.h>

#include "beam_math.h"
#include "gpu_compat.h"

namespace {

constexpr uint32_t kFullWarp = 0xffffffffu;
constexpr uint32_t kMaxWarpBeams = 352;

/* Calls consume(a, c, d) for a = 0 .. nant - 1 with beam B's phasor (c, d) of
 * antenna a, in every lane of the warp. */
template <class Consume>
__device__ __forceinline__ void for_each_lane_phasor(const float* phasors, uint32_t beam, uint32_t nbeam,
                                                     uint32_t nant, uint32_t lane, Consume&& consume) {
  for (uint32_t group = 0; group < nant; group += 32) {
    const uint32_t own = group + lane;
    const float own_re = own < nant ? phasors[static_cast<uint64_t>(beam) * nant + own] : 0.0f;
    const float own_im = own < nant ? phasors[(static_cast<uint64_t>(nbeam) + beam) * nant + own] : 0.0f;
    const uint32_t in_group = nant - group < 32 ? nant - group : 32;
    for (uint32_t j = 0; j < in_group; ++j) {
      consume(group + j, __shfl_sync(kFullWarp, own_re, j), __shfl_sync(kFullWarp, own_im, j));
    }
  }
}

}  // namespace

/* Block b covers time samples 64b .. 64b + 63: lane l takes pair word
 * 32b + l of every antenna (samples 64b + 2l and 64b + 2l + 1). Warp w forms
 * beams w, w + 32, ...; the power summed over the block's 64 samples is
 * written beam-major at out[B * gridDim.x + b]. */
__global__ void __launch_bounds__(1024)
    tile_beams_kernel_64_blk(const uint32_t* in, float* out, const float* phasors, uint32_t nbeam, uint32_t ndat,
                             uint32_t nant) {
  const uint32_t warp = threadIdx.x / 32;
  const uint32_t lane = threadIdx.x % 32;
  const uint64_t words_per_antenna = ndat / 2;
  const uint64_t word = static_cast<uint64_t>(blockIdx.x) * 32 + lane;
  for (uint32_t beam = warp; beam < nbeam; beam += blockDim.x / 32) {
    float even_re = 0.0f;
    float even_im = 0.0f;
    float odd_re = 0.0f;
    float odd_im = 0.0f;
    for_each_lane_phasor(phasors, beam, nbeam, nant, lane, [&](uint32_t a, float c, float d) {
      const uint32_t pair = in[a * words_per_antenna + word];
      add_phased(sample_real(pair), sample_imag(pair), c, d, even_re, even_im);
      add_phased(sample_real(pair >> 16), sample_imag(pair >> 16), c, d, odd_re, odd_im);
    });
    const float power =
        warp_sum_down(detected_power(even_re, even_im) + detected_power(odd_re, odd_im), 16, 1);
    if (lane == 0) out[static_cast<uint64_t>(beam) * gridDim.x + blockIdx.x] = power;
  }
}
RAVIX_REGISTER_KERNEL(ravix_cuda, tile_beams_kernel_64_blk, 0)

/* Block b stages pair words 16b .. 16b + 15 of every antenna (time samples
 * 32b .. 32b + 31) in 64 * nant bytes of dynamic shared memory and reads them
 * back as sample words, lane l taking sample 32b + l. Warp w forms beams w,
 * w + 32, ... below 352 and nbeam and sums the power over its 32 samples. A
 * timing prototype: the result is not written out. */
__global__ void __launch_bounds__(1024)
    tile_beams_kernel_32_blk(const uint32_t* in, float* out, const float* phasors, uint32_t nbeam, uint32_t ndat,
                             uint32_t nant) {
  RAVIX_DYNAMIC_SHARED(uint32_t, tile);
  const uint32_t warp = threadIdx.x / 32;
  const uint32_t lane = threadIdx.x % 32;
  const uint64_t words_per_antenna = ndat / 2;
  for (uint32_t n = threadIdx.x; n < 16 * nant; n += blockDim.x) {
    tile[n] = in[(n / 16) * words_per_antenna + 16 * static_cast<uint64_t>(blockIdx.x) + n % 16];
  }
  __syncthreads();

  const uint32_t beams = nbeam < kMaxWarpBeams ? nbeam : kMaxWarpBeams;
  for (uint32_t beam = warp; beam < beams; beam += blockDim.x / 32) {
    float re = 0.0f;
    float im = 0.0f;
    for_each_lane_phasor(phasors, beam, nbeam, nant, lane, [&](uint32_t a, float c, float d) {
      const uint32_t sample = tile[16 * a + lane / 2] >> (16 * (lane % 2));
      add_phased(sample_real(sample), sample_imag(sample), c, d, re, im);
    });
    const float power = warp_sum_down(detected_power(re, im), 16, 1);
    if (lane == 0) keep_unwritten(power, out, static_cast<uint64_t>(beam) * gridDim.x + blockIdx.x);
  }
}
RAVIX_REGISTER_KERNEL(ravix_cuda, tile_beams_kernel_32_blk, 0)
