/*
 * FT -> TF: from one time series per channel to channel-fastest order. One
 * block moves 128 time samples of every channel through a shared-memory tile
 * whose rows carry 2 spare words, so that the column reads of the store phase
 * spread over the memory banks.
 */
#include <stdint.h>

#include "gpu_compat.h"
#include "input_transpose_split.h"
#include "ravix_cuda.h"

/* The tile is cut into 32-word chunks, samples_per_tile / 32 per channel row;
 * thread (warp, lane) loads chunks warp * V + i and then writes output
 * positions 32 * V * warp + 32 * i + lane of the block's run. The input is
 * bounded by its own nchan * ndat words: the launch's nval counts whole
 * groups of V words and can fall short of the last sample. */
extern "C" __global__ void __launch_bounds__(1024)
    input_transpose_FT_to_TF_kernel(const uint16_t* __restrict__ in, uint16_t* __restrict__ out, uint64_t ndat,
                                    uint32_t nchan, uint32_t /* nval */, uint32_t nval_per_thread,
                                    uint32_t samples_per_tile) {
  RAVIX_DYNAMIC_SHARED(uint16_t, tile);
  const uint32_t warp = threadIdx.x / 32;
  const uint32_t lane = threadIdx.x % 32;
  const uint64_t first_sample = (uint64_t)blockIdx.x * samples_per_tile;
  const uint32_t row = samples_per_tile + 2;
  const uint32_t chunks_per_row = samples_per_tile / 32;

  for (uint32_t i = 0; i < nval_per_thread; ++i) {
    const uint32_t chunk = warp * nval_per_thread + i;
    const uint32_t f = chunk / chunks_per_row;
    const uint32_t tl = 32 * (chunk % chunks_per_row) + lane;
    const uint64_t t = first_sample + tl;
    tile[f * row + tl] = t < ndat ? in[f * ndat + t] : 0;
  }
  __syncthreads();

  for (uint32_t i = 0; i < nval_per_thread; ++i) {
    const uint32_t p = 32 * nval_per_thread * warp + 32 * i + lane;
    const uint32_t tl = p / nchan;
    const uint32_t f = p % nchan;
    if (first_sample + tl < ndat) out[first_sample * nchan + p] = tile[f * row + tl];
  }
}
RAVIX_REGISTER_KERNEL(ravix_cuda, input_transpose_FT_to_TF_kernel, 0)

extern "C" int ravix_input_transpose_FT_to_TF(cudaStream_t stream, const void* in, void* out, uint64_t bytes,
                                              uint32_t nchan) {
  if (nchan == 0) return cudaErrorInvalidValue;
  const uint32_t samples_per_tile = 128;
  const transpose_geometry g = transpose_geometry_for(bytes, nchan, samples_per_tile);
  return ravix_launch(input_transpose_FT_to_TF_kernel, dim3((unsigned)g.nblock), dim3(g.split.threads),
                      2 * (samples_per_tile + 2) * (uint64_t)nchan, stream, static_cast<const uint16_t*>(in),
                      static_cast<uint16_t*>(out), g.ndat, nchan, (uint32_t)g.nval,
                      (uint32_t)g.split.words_per_thread, samples_per_tile);
}
