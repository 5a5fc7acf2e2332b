/*
 * How the transpose launchers split one tile over the threads of a block.
 *
 * A tile holds `tile_words` sample words, always a whole number of 32-word
 * runs (one run per warp-wide coalesced access). Each thread moves
 * `nval_per_thread` words in the load phase and as many in the store phase,
 * so the block must consist of whole warps and divide the tile evenly.
 */
#ifndef RAVIX_BEAMFORMER_INPUT_TRANSPOSE_SPLIT_H
#define RAVIX_BEAMFORMER_INPUT_TRANSPOSE_SPLIT_H

#include <stdint.h>

#include "launch_frame.h"

typedef struct transpose_split {
  uint32_t nthread;
  uint64_t nval_per_thread;
} transpose_split;

/* 1024 threads when the tile is a multiple of 1024 words, the whole tile when
 * it is smaller, otherwise the tile halved until it is at most 1024. Where
 * that halving leaves a partial warp (a tile of 32 x 33 words gives 528),
 * the largest block of whole warps that divides the tile is used instead.
 * Examples: 20480 words -> 1024 x 20; 480 -> 480 x 1; 1280 -> 640 x 2;
 * 1056 -> 352 x 3. `tile_words` must be a non-zero multiple of 32. */
static inline transpose_split transpose_split_for(uint64_t tile_words) {
  uint64_t nthread = tile_words;
  if (tile_words % 1024 == 0) {
    nthread = 1024;
  } else {
    while (nthread > 1024) nthread /= 2;
  }
  if (nthread % 32 != 0 || tile_words % nthread != 0) {
    nthread = 1024;
    while (tile_words % nthread != 0) nthread -= 32;
  }
  transpose_split split = {(uint32_t)nthread, tile_words / nthread};
  return split;
}

/* Everything a transpose launcher derives from its byte count: the thread
 * split of a tile of `samples_per_tile` samples of `nsignal` signals, the
 * words each block's threads cover (nval), the samples per signal (ndat, any
 * remainder of `bytes` ignored) and one block per tile of ndat.
 * Example: 1200 bytes, 12 signals, 32 samples per tile -> 384 threads x 1,
 * nval 600, ndat 50, 2 blocks. */
typedef struct transpose_geometry {
  transpose_split split;
  uint64_t nval;
  uint64_t ndat;
  uint64_t nblock;
} transpose_geometry;

/* Whether the kernels' 32-bit counts hold the geometry's words per thread
 * group and samples per signal; launchers refuse larger buffers rather than
 * address them wrongly. */
static inline int transpose_counts_fit_32_bits(transpose_geometry g) {
  return g.nval <= UINT32_MAX && g.ndat <= UINT32_MAX;
}

static inline transpose_geometry transpose_geometry_for(uint64_t bytes, uint64_t nsignal, uint32_t samples_per_tile) {
  transpose_geometry g;
  g.split = transpose_split_for(samples_per_tile * nsignal);
  g.nval = bytes / (2 * g.split.nval_per_thread);
  g.ndat = samples_per_signal(bytes, nsignal);
  g.nblock = blocks_for(g.ndat, samples_per_tile);
  return g;
}

#endif /* RAVIX_BEAMFORMER_INPUT_TRANSPOSE_SPLIT_H */
