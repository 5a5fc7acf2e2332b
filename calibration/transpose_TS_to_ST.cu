/* Transpose of complex 8-bit TS samples into complex float ST samples. */
#include "device_limits.h"
#include "gpu_compat.h"
#include "ravix_calib_cuda.h"

namespace {

constexpr uint32_t kTileSamples = 32; /* time samples per block */

struct TransposeSplit {
  uint32_t threads;          /* block size, whole warps */
  uint32_t words_per_thread; /* threads * words_per_thread = 32 * nant */
};

/* Threads per block for a tile of 32 time samples of every antenna: the
 * whole tile when it fits, the device maximum when it divides the tile,
 * otherwise the tile halved until it fits. When halving does not leave whole
 * warps that split the tile evenly (nant 33 gives 528), the largest block of
 * whole warps that does: 32 * d threads with d a divisor of nant. */
TransposeSplit transpose_split(uint32_t nant, uint32_t max_threads) {
  const uint64_t tile_words = uint64_t{kTileSamples} * nant;
  uint64_t threads = tile_words;
  if (tile_words % max_threads == 0) {
    threads = max_threads;
  } else {
    while (threads > max_threads) threads >>= 1;
  }
  if (threads % kTileSamples != 0 || tile_words % threads != 0) {
    uint32_t warps = max_threads / kTileSamples;
    while (nant % warps != 0) --warps;
    threads = uint64_t{kTileSamples} * warps;
  }
  return TransposeSplit{static_cast<uint32_t>(threads), static_cast<uint32_t>(tile_words / threads)};
}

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
  const TransposeSplit split = transpose_split(nant, limits.max_threads);
  const uint64_t ndat = bytes / (2 * uint64_t{nant});
  const uint64_t word_groups = bytes / (2 * uint64_t{split.words_per_thread});
  /* One block per 32 time samples: a remainder shorter than a time sample of
   * every antenna gets no block of its own. */
  const uint64_t grid = ceil_div(ndat, kTileSamples);
  const size_t shared_bytes = 2 * (size_t{split.threads} * split.words_per_thread + nant);
  /* A grid beyond 32 bits is clamped to one the device refuses, never cut short. */
  (void)ravix_launch(transpose_TS_to_ST_kernel, dim3(min_u32(grid, UINT32_MAX)), dim3(split.threads), shared_bytes,
                     stream, static_cast<const uint16_t*>(in), out, ndat, nant, word_groups, split.words_per_thread,
                     kTileSamples);
  return 0;
}
