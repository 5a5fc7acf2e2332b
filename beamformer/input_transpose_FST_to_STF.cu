/*
 * FST -> STF: from one time series per signal to antenna-major, channel-fastest
 * order. One block moves 32 time samples of every signal through a
 * shared-memory tile of one group per channel (nant rows of 32 words and 2
 * spare words, which spread the store phase's reads over the memory banks).
 */
#include <stdint.h>

#include "gpu_compat.h"
#include "input_transpose_split.h"
#include "ravix_cuda.h"

/* Thread (warp, lane) loads signal rows warp * V + i at time sample lane of
 * the tile and then writes positions 32 * V * warp + 32 * i + lane of the
 * block's output, which is one run of samples_per_tile * nchan words per
 * antenna. The row length ndat comes from words_per_antenna (nchan * ndat),
 * so the result does not depend on the grid, and samples past ndat in the
 * last block are neither placed nor written. */
extern "C" __global__ void __launch_bounds__(1024)
    input_transpose_FST_to_STF(const uint16_t* __restrict__ in, uint16_t* __restrict__ out, uint32_t nchan,
                               uint32_t nant, uint32_t nval, uint32_t nval_per_thread, uint32_t samples_per_tile,
                               uint64_t words_per_antenna) {
  RAVIX_DYNAMIC_SHARED(uint16_t, tile);
  const uint32_t warp = threadIdx.x / 32;
  const uint32_t lane = threadIdx.x % 32;
  const uint64_t ndat = words_per_antenna / nchan;
  const uint64_t nwords = (uint64_t)nval * nval_per_thread;
  const uint64_t first_sample = (uint64_t)blockIdx.x * samples_per_tile;
  const uint32_t group = samples_per_tile * nant + 2;

  /* Row k = warp * V + i is signal s of channel f (k = f * nant + s); the
   * pair is stepped along with i rather than divided out at every row. */
  const uint32_t first_row = warp * nval_per_thread;
  uint32_t f = first_row / nant;
  uint32_t s = first_row % nant;
  uint64_t word = first_row * ndat + first_sample + lane;
  for (uint32_t i = 0; i < nval_per_thread; ++i) {
    tile[f * group + samples_per_tile * s + lane] = word < nwords ? in[word] : 0;
    word += ndat;
    if (++s == nant) {
      s = 0;
      ++f;
    }
  }
  __syncthreads();

  /* Output position = s * run + tl * nchan + f (antenna s, time tl of the
   * tile, channel f), stepped by 32 per i with carries from f to tl to s. */
  const uint32_t run = samples_per_tile * nchan;
  const uint32_t first_position = 32 * nval_per_thread * warp + lane;
  const uint32_t first_p = first_position % run;
  s = first_position / run;
  uint32_t tl = first_p / nchan;
  f = first_p % nchan;
  const uint32_t step_tl = 32 / nchan;
  const uint32_t step_f = 32 % nchan;
  for (uint32_t i = 0; i < nval_per_thread; ++i) {
    if (first_sample + tl < ndat) {
      out[s * words_per_antenna + first_sample * nchan + tl * nchan + f] = tile[f * group + samples_per_tile * s + tl];
    }
    f += step_f;
    tl += step_tl;
    if (f >= nchan) {
      f -= nchan;
      ++tl;
    }
    while (tl >= samples_per_tile) {
      tl -= samples_per_tile;
      ++s;
    }
  }
}
RAVIX_REGISTER_KERNEL(ravix_cuda, input_transpose_FST_to_STF, 0)

extern "C" int ravix_input_transpose_FST_to_STF(cudaStream_t stream, const void* in, void* out, uint64_t bytes,
                                                uint32_t nchan, uint32_t nant) {
  transpose_geometry g;
  if (!signal_transpose_geometry(bytes, nchan, nant, &g)) return cudaErrorInvalidValue;
  return ravix_launch(input_transpose_FST_to_STF, dim3((unsigned)g.nblock), dim3(g.split.threads),
                      2 * (uint64_t)nchan * (kSignalTileSamples * (uint64_t)nant + 2), stream,
                      static_cast<const uint16_t*>(in), static_cast<uint16_t*>(out), nchan, nant, (uint32_t)g.nval,
                      (uint32_t)g.split.words_per_thread, kSignalTileSamples, nchan * g.ndat);
}
