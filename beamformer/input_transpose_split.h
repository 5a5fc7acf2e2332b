/*
 * What the transpose launchers derive from their byte counts. A tile holds a
 * whole number of 32-word runs and is split over whole warps of at most 1024
 * threads (the kernels' launch bound) by the support layer's
 * transpose_split_for.
 */
#ifndef RAVIX_BEAMFORMER_INPUT_TRANSPOSE_SPLIT_H
#define RAVIX_BEAMFORMER_INPUT_TRANSPOSE_SPLIT_H

#include <stdint.h>

#include "launch_frame.h"
#include "launch_geometry.h"

/* The transpose kernels' launch bound. */
constexpr uint32_t kTransposeMaxThreads = 1024;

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
  g.split = transpose_split_for(samples_per_tile * nsignal, kTransposeMaxThreads);
  g.nval = bytes / (2 * g.split.words_per_thread);
  g.ndat = samples_per_signal(bytes, nsignal);
  g.nblock = blocks_for(g.ndat, samples_per_tile);
  return g;
}

/* Time samples per tile of the transposes between capture order and one
 * series per signal (TFS to FST, FST to STF). */
constexpr uint32_t kSignalTileSamples = 32;

/* The geometry of those transposes for nchan x nant signals. False, with *g
 * untouched, when there is no channel or antenna (nothing to divide by) or a
 * count exceeds the kernels' 32 bits. */
static inline bool signal_transpose_geometry(uint64_t bytes, uint32_t nchan, uint32_t nant, transpose_geometry* g) {
  if (nchan == 0 || nant == 0) return false;
  const transpose_geometry geometry = transpose_geometry_for(bytes, (uint64_t)nchan * nant, kSignalTileSamples);
  if (!transpose_counts_fit_32_bits(geometry)) return false;
  *g = geometry;
  return true;
}

#endif /* RAVIX_BEAMFORMER_INPUT_TRANSPOSE_SPLIT_H */
