/*
 * Launch geometry shared by the GPU modules' launchers and kernels: grid
 * sizes rounded up, the split of a shared-memory tile over the threads of a
 * block, and the beams of one pass of a kernel that forms beams in passes.
 */
#ifndef RAVIX_GPUSUPPORT_LAUNCH_GEOMETRY_H
#define RAVIX_GPUSUPPORT_LAUNCH_GEOMETRY_H

#include <stdint.h>

#include "ravix_gpu_runtime.h"

/* The quotient plus one when there is a remainder: blocks of `per_block`
 * covering `count`. Example: blocks_for(1025, 1024) == 2. */
__host__ __device__ constexpr uint64_t blocks_for(uint64_t count, uint64_t per_block) {
  return count / per_block + (count % per_block != 0 ? 1 : 0);
}

/* How a tile is split over a block: `threads` whole warps, each thread moving
 * `words_per_thread` words in the load phase and as many in the store phase. */
struct transpose_split {
  uint32_t threads;
  uint64_t words_per_thread;
};

/* For a tile of `tile_words` words, a non-zero multiple of 32 (one run per
 * warp-wide coalesced access): `max_threads` when that divides the tile, the
 * whole tile when it fits, otherwise the tile halved until it fits. Where
 * that leaves a partial warp or a block that does not divide the tile (32 x 33
 * words halve to 528), the largest block of whole warps that divides it.
 * Examples with 1024: 20480 words -> 1024 x 20; 480 -> 480 x 1;
 * 1280 -> 640 x 2; 1056 -> 352 x 3. */
constexpr transpose_split transpose_split_for(uint64_t tile_words, uint32_t max_threads) {
  uint64_t threads = tile_words;
  if (tile_words % max_threads == 0) {
    threads = max_threads;
  } else {
    while (threads > max_threads) threads /= 2;
  }
  if (threads % 32 != 0 || tile_words % threads != 0) {
    threads = max_threads / 32 * 32;
    while (tile_words % threads != 0) threads -= 32;
  }
  return transpose_split{static_cast<uint32_t>(threads), tile_words / threads};
}

/* Beams in the pass of at most `per_pass` beams that starts at beam `first`
 * of `nbeam`: `per_pass`, or what is left for the last pass. */
__host__ __device__ constexpr uint32_t beams_in_pass(uint32_t first, uint32_t nbeam, uint32_t per_pass) {
  return nbeam - first < per_pass ? nbeam - first : per_pass;
}

#endif /* RAVIX_GPUSUPPORT_LAUNCH_GEOMETRY_H */
