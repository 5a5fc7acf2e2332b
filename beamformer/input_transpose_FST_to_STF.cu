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

  /* Row k = warp * V + i is signal s of channel f (k = f * nant + s), whose
   * tile element for this lane is f * group + samples_per_tile * s + lane,
   * that is samples_per_tile * k + 2 * f + lane: it moves on by one row, and
   * by the 2 spare words at each new channel. */
  const uint32_t first_row = warp * nval_per_thread;
  uint32_t s = first_row % nant;
  uint32_t t = samples_per_tile * first_row + 2 * (first_row / nant) + lane;
  uint64_t word = first_row * ndat + first_sample + lane;
  for (uint32_t i = 0; i < nval_per_thread; ++i) {
    tile[t] = word < nwords ? in[word] : 0;
    word += ndat;
    t += samples_per_tile;
    if (++s == nant) {
      s = 0;
      t += 2;
    }
  }
  __syncthreads();

  /* Output position P = s * run + p, p = tl * nchan + f (antenna s, time tl of
   * the tile, channel f), goes to word s * words_per_antenna + first_sample *
   * nchan + p from tile element f * group + samples_per_tile * s + tl. Each i
   * moves P on by 32: f and tl by 32 % nchan and 32 / nchan with a carry from
   * f to tl, and past the end of a run to the next antenna, whose tile
   * element lies where tl's wrap leaves it. The word and the element are
   * stepped along with them. */
  const uint32_t run = samples_per_tile * nchan;
  const uint32_t first_position = 32 * nval_per_thread * warp + lane;
  const uint32_t first_p = first_position % run;
  s = first_position / run;
  uint32_t tl = first_p / nchan;
  uint32_t f = first_p % nchan;
  t = f * group + samples_per_tile * s + tl;
  uint64_t o = s * words_per_antenna + first_sample * nchan + first_p;
  const uint32_t step_tl = 32 / nchan;
  const uint32_t step_f = 32 % nchan;
  const uint32_t step_t = step_f * group + step_tl;
  const uint64_t valid_tl = first_sample < ndat ? ndat - first_sample : 0;
  for (uint32_t i = 0; i < nval_per_thread; ++i) {
    if (tl < valid_tl) out[o] = tile[t];
    o += 32;
    t += step_t;
    f += step_f;
    tl += step_tl;
    if (f >= nchan) {
      f -= nchan;
      ++tl;
      t += 1 - nchan * group;
    }
    while (tl >= samples_per_tile) {
      tl -= samples_per_tile;
      o += words_per_antenna - run;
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
