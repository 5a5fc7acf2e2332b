/*
 * Fan beams from precomputed phasors, detected as power and integrated over
 * 512 samples. Block b covers time samples 2048b .. 2048b + 2047; thread n
 * owns pair word 1024b + n of every antenna (samples 2048b + 2n and
 * 2048b + 2n + 1), so each word read feeds 8 beams and 2 samples per pass.
 */
#include <stdint.h>

#include "beam_math.h"
#include "gpu_compat.h"
#include "ravix_cuda.h"
#include "tile_beams_launch.h"
#include "tile_beams_pass.h"
#include "tile_beams_shapes.h"

namespace {
constexpr uint32_t kSamplesPerBlock = kPrecompShape.samples_per_block;
constexpr uint32_t kThreadsPerBlock = kPrecompShape.threads;
constexpr uint32_t kBeamsPerPass = kPrecompShape.beams_per_pass;
constexpr uint32_t kPartials = kPrecompShape.fixed_shared_bytes / sizeof(float);
constexpr uint32_t kSamplesPerOutput = 512;
static_assert(kSamplesPerBlock == 2 * kThreadsPerBlock, "one pair word per thread");
static_assert(kPartials == 64 * kBeamsPerPass, "a partial power per warp and sample parity of each beam of a pass");
}  // namespace

/* Dynamic shared memory (kPrecompShape): 512 partial powers, then the pass's
 * phasors (8 * nant real parts, 8 * nant imaginary parts). Output
 * beam-major: beam B's 4 values of block b at B * (ndat / 512) + 4b .. + 3
 * (even and odd samples of the first 1024, then of the second 1024). */
__global__ void __launch_bounds__(1024)
    tile_beams_kernel_2048_test(const uint32_t* in, float* out, const float* phasors, uint32_t nbeam, uint32_t ndat,
                                uint32_t nant) {
  RAVIX_DYNAMIC_SHARED(float, shared);
  float* partial = shared;
  float* pass_re = shared + kPartials;
  const float* pass_im = pass_re + kBeamsPerPass * nant;

  const uint32_t n = threadIdx.x;
  const uint32_t warp = n / 32;
  const uint32_t lane = n % 32;
  const uint64_t words_per_antenna = ndat / 2;
  const uint64_t word = static_cast<uint64_t>(blockIdx.x) * kThreadsPerBlock + n;
  const uint32_t outputs_per_beam = ndat / kSamplesPerOutput;

  for (uint32_t first = 0; first < nbeam; first += kBeamsPerPass) {
    const uint32_t count = begin_beam_pass<kBeamsPerPass>(phasors, pass_re, first, nbeam, nant);
    float even_re[kBeamsPerPass] = {};
    float even_im[kBeamsPerPass] = {};
    float odd_re[kBeamsPerPass] = {};
    float odd_im[kBeamsPerPass] = {};
    for (uint32_t a = 0; a < nant; ++a) {
      const uint32_t pair = in[a * words_per_antenna + word];
      const float even_r = sample_real(pair);
      const float even_i = sample_imag(pair);
      const float odd_r = sample_real(pair >> 16);
      const float odd_i = sample_imag(pair >> 16);
      for (uint32_t k = 0; k < kBeamsPerPass; ++k) {
        if (k < count) {
          const float c = pass_re[k * nant + a];
          const float d = pass_im[k * nant + a];
          add_phased(even_r, even_i, c, d, even_re[k], even_im[k]);
          add_phased(odd_r, odd_i, c, d, odd_re[k], odd_im[k]);
        }
      }
    }
    for (uint32_t k = 0; k < kBeamsPerPass; ++k) {
      if (k < count) {
        const float even = warp_sum_down(detected_power(even_re[k], even_im[k]), 16, 1);
        const float odd = warp_sum_down(detected_power(odd_re[k], odd_im[k]), 16, 1);
        if (lane == 0) {
          partial[k * 64 + 2 * warp] = even;
          partial[k * 64 + 2 * warp + 1] = odd;
        }
      }
    }
    __syncthreads();

    /* Warp v sums beam v / 2's partials of half-block v % 2: lane 0 the even,
     * lane 1 the odd samples. */
    if (n < 64 * count) {
      const float sum = warp_sum_down(partial[n], 16, 2);
      if (lane < 2) {
        const uint32_t beam = first + warp / 2;
        out[static_cast<uint64_t>(beam) * outputs_per_beam + 4 * blockIdx.x + 2 * (warp % 2) + lane] = sum;
      }
    }
  }
}
RAVIX_REGISTER_KERNEL(ravix_cuda, tile_beams_kernel_2048_test, 0)

extern "C" int ravix_tile_beams_precomp(cudaStream_t stream, const void* in, float* out, const float* phasors,
                                        uint64_t bytes, uint32_t nbeam, uint32_t nant) {
  uint32_t ndat = 0;
  const cudaError_t counted = tile_beams_samples("ravix_tile_beams_precomp", in, bytes, nant, kSamplesPerBlock, &ndat);
  if (counted != cudaSuccess) return counted;
  return ravix_launch(tile_beams_kernel_2048_test, dim3(ndat / kSamplesPerBlock), dim3(kThreadsPerBlock),
                      kPrecompShape.shared_bytes(nant), stream, static_cast<const uint32_t*>(in), out, phasors, nbeam,
                      ndat, nant);
}
