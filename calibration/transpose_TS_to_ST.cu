/* Transpose of complex 8-bit TS samples into complex float ST samples. */
#include "device_limits.h"
#include "gpu_compat.h"
#include "ravix_calib_cuda.h"

namespace {

constexpr uint32_t kTileSamples = 32; /* time samples per block */

}  // namespace

/* Warp w loads 32 * q consecutive sample words of the block's tile (words at
 * or beyond q * G read as 0), then writes 32 consecutive time samples of each
 * of its q antennas: x = the word's high byte, y = its low byte. The last
 * block of an ndat that is not a multiple of 32 stores only the samples
 * below ndat: the rest would land in the next antenna's row. */
__global__ void __launch_bounds__(1024)
    transpose_TS_to_ST_kernel(const uint16_t* in, float2* out, uint64_t ndat, uint32_t nant, uint64_t G, uint32_t q,
                              uint32_t P) {
  RAVIX_DYNAMIC_SHARED(uint16_t, tile);
  const uint32_t warp = threadIdx.x / 32;
  const uint32_t lane = threadIdx.x % 32;
  const uint64_t block_start = uint64_t{blockIdx.x} * q * blockDim.x;
  const uint64_t nwords = uint64_t{q} * G;
  for (uint32_t k = 0; k < q; ++k) {
    const uint32_t tile_index = 32 * q * warp + 32 * k + lane;
    const uint64_t g = block_start + tile_index;
    tile[tile_index] = g < nwords ? in[g] : uint16_t{0};
  }
  __syncthreads();
  const uint64_t t = uint64_t{P} * blockIdx.x + lane;
  if (t >= ndat) return;
  for (uint32_t k = 0; k < q; ++k) {
    const uint32_t s = q * warp + k;
    const uint16_t word = tile[lane * nant + s];
    const float re = static_cast<float>(static_cast<signed char>(word >> 8));
    const float im = static_cast<float>(static_cast<signed char>(word & 0xff));
    out[s * ndat + t] = make_float2(re, im);
  }
}
RAVIX_REGISTER_KERNEL(ravix_calib_cuda, transpose_TS_to_ST_kernel, 0)

extern "C" int ravix_transpose_TS_to_ST(const void* in, float2* out, uint64_t bytes, uint32_t nant,
                                        cudaStream_t stream) {
  const DeviceLimits limits = device0_limits();
  /* No antenna, or no device able to run one warp: nothing to launch. */
  if (nant == 0 || limits.max_threads < kTileSamples) return 0;
  /* Whole warps that split the tile of 32 time samples of every antenna. */
  const transpose_split split = transpose_split_for(uint64_t{kTileSamples} * nant, limits.max_threads);
  const uint64_t ndat = bytes / (2 * uint64_t{nant});
  const uint64_t word_groups = bytes / (2 * split.words_per_thread);
  /* One block per 32 time samples: a remainder shorter than a time sample of
   * every antenna gets no block of its own. */
  const uint64_t grid = blocks_for(ndat, kTileSamples);
  const size_t shared_bytes = 2 * (size_t{split.threads} * split.words_per_thread + nant);
  /* A grid beyond 32 bits is clamped to one the device refuses, never cut short. */
  (void)ravix_launch(transpose_TS_to_ST_kernel, dim3(min_u32(grid, UINT32_MAX)), dim3(split.threads), shared_bytes,
                     stream, static_cast<const uint16_t*>(in), out, ndat, nant, word_groups,
                     static_cast<uint32_t>(split.words_per_thread), kTileSamples);
  return 0;
}
