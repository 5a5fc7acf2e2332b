/*
 * Fan beams over blocks of 512 time samples, one sample word per thread:
 * beams in passes of 4, whose complex sums for all 512 samples are kept in
 * shared memory, then detected and summed over the block.
 */
#include <stdint.h>

#include "beam_math.h"
#include "gpu_compat.h"
#include "tile_beams_pass.h"
#include "tile_beams_shapes.h"

namespace {
constexpr uint32_t kSamplesPerBlock = kBlocks512Shape.samples_per_block;
constexpr uint32_t kBeamsPerPass = kBlocks512Shape.beams_per_pass;
constexpr uint32_t kHalf = kSamplesPerBlock / 2;
static_assert(kBlocks512Shape.threads == kSamplesPerBlock, "one sample per thread");
static_assert(kBlocks512Shape.fixed_shared_bytes ==
                  kBeamsPerPass * kSamplesPerBlock * sizeof(float2) + kBeamsPerPass * kHalf * sizeof(float),
              "the pass's sums and powers come before its phasors");
}  // namespace

/* Blocks of 512 threads; thread t takes time sample 512b + t of every antenna
 * (antenna a's sample at a * ndat + t). Dynamic shared memory
 * (kBlocks512Shape): the pass's complex sums (4 * 512 float2), the pairwise
 * power sums (4 * 256 floats), then the pass's phasors (4 * nant real parts,
 * 4 * nant imaginary parts). The powers of samples t and t + 256 are added,
 * then halves are folded by strides 128 down to 1; the block's power of beam
 * B is written beam-major at out[B * gridDim.x + b]. */
__global__ void __launch_bounds__(512)
    tile_beams_kernel_512(const uint16_t* in, float* out, const float* phasors, uint32_t nbeam, uint32_t ndat,
                          uint32_t nant) {
  RAVIX_DYNAMIC_SHARED(float2, sums);
  float* powers = reinterpret_cast<float*>(sums + kBeamsPerPass * kSamplesPerBlock);
  float* pass_re = powers + kBeamsPerPass * kHalf;
  const uint32_t t = threadIdx.x;
  const uint64_t sample = static_cast<uint64_t>(blockIdx.x) * kSamplesPerBlock + t;

  for (uint32_t first = 0; first < nbeam; first += kBeamsPerPass) {
    float re[kBeamsPerPass], im[kBeamsPerPass];
    const uint32_t count = form_pass_samples(in, sample, phasors, pass_re, first, nbeam, ndat, nant, re, im);
    for (uint32_t k = 0; k < count; ++k) sums[k * kSamplesPerBlock + t] = make_float2(re[k], im[k]);
    __syncthreads();

    if (t < kHalf) {
      for (uint32_t k = 0; k < count; ++k) {
        const float2 early = sums[k * kSamplesPerBlock + t];
        const float2 late = sums[k * kSamplesPerBlock + t + kHalf];
        powers[k * kHalf + t] = detected_power(early.x, early.y) + detected_power(late.x, late.y);
      }
    }
    for (uint32_t stride = kHalf / 2; stride > 0; stride /= 2) {
      __syncthreads();
      if (t < stride) {
        for (uint32_t k = 0; k < count; ++k) powers[k * kHalf + t] += powers[k * kHalf + t + stride];
      }
    }
    __syncthreads();
    if (t < count) out[(static_cast<uint64_t>(first) + t) * gridDim.x + blockIdx.x] = powers[t * kHalf];
  }
}
RAVIX_REGISTER_KERNEL(ravix_cuda, tile_beams_kernel_512, 0)
