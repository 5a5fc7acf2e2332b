/* Channels of complex 8-bit TFS samples apart: FTS, so that each channel's TS
 * samples are contiguous. */
#include "device_limits.h"
#include "gpu_compat.h"
#include "ravix_calib_cuda.h"

namespace {

constexpr uint32_t kThreads = 256;
/* Antennas of one tile at most, and sample words of a tile at most (16 KB):
 * a tile holds a few dozen words a thread, so that on the host layer, where
 * every thread waiting at the barrier costs a switch of stacks, the copying
 * outweighs the switching. */
constexpr uint32_t kMaxTileAnts = 2048;
constexpr uint32_t kTileWords = 8192;
constexpr uint32_t kMaxTileTimes = 256;

/* A tile: `times` time samples of `chans` channels of `ants` antennas, one
 * time sample a row of `pitch` words in shared memory. */
struct TileShape {
  uint32_t times, chans, ants, pitch;
};

/* Both sides of the copy run over whole antenna runs: a row of the tile is a
 * run of chans x ants words of the input, a channel of the tile a run of
 * times x ants words of the output. Fewer than 32 antennas are grouped into
 * channels of at least two warps' words (64), so that a warp's words lie in
 * one row where the antennas divide 64.
 * Rows are padded so that each starts `ants` words (rounded up to even)
 * after the previous row's start, modulo 64 words (the 128 bytes of the 32
 * banks): the lanes reading one channel across several rows then span fewer
 * than 64 words, and no two rows share a 4-byte word, so no two lanes meet in
 * a bank at different words. Times are whole warps' worth where the tile
 * holds 32 or more. */
TileShape tile_shape_for(uint32_t nchan, uint32_t nant) {
  TileShape s{};
  s.ants = nant < kMaxTileAnts ? nant : kMaxTileAnts;
  const uint32_t chans = s.ants >= 32 ? 1 : static_cast<uint32_t>(blocks_for(64, s.ants));
  s.chans = chans < nchan ? chans : nchan;
  const uint32_t row = s.chans * s.ants;
  const uint32_t even_ants = s.ants + s.ants % 2;
  s.pitch = row + (even_ants + 64 - row % 64) % 64;
  const uint32_t times = kTileWords / s.pitch;
  s.times = times >= kMaxTileTimes ? kMaxTileTimes : times >= 32 ? times / 32 * 32 : (times == 0 ? 1 : times);
  return s;
}

}  // namespace

/* A position in a tile walked as three digits, the lowest fastest, and the
 * walk of one thread: its first word is its index in the block and each step
 * adds the block's thread count. Adding the step digit by digit (one carry
 * each) keeps divisions out of the copy loops. */
struct TileWalk {
  uint32_t hi, mid, lo;
};

__device__ inline TileWalk tile_walk_at(uint32_t k, uint32_t nmid, uint32_t nlo) {
  const uint32_t rest = k / nlo;
  return TileWalk{rest / nmid, rest % nmid, k % nlo};
}

__device__ inline void tile_walk_step(TileWalk& p, const TileWalk& step, uint32_t nmid, uint32_t nlo) {
  p.lo += step.lo;
  const uint32_t carry_lo = p.lo >= nlo ? 1 : 0;
  p.lo -= carry_lo * nlo;
  p.mid += step.mid + carry_lo;
  const uint32_t carry_mid = p.mid >= nmid ? 1 : 0;
  p.mid -= carry_mid * nmid;
  p.hi += step.hi + carry_mid;
}

/* Block b copies the tile of antennas a0.., channels f0.., times t0..: it
 * reads each time sample's run of the tile's channels and antennas (time,
 * channel, antenna from slowest to fastest), then writes each channel's run
 * of the tile's times and antennas (channel, time, antenna), so that
 * consecutive threads touch consecutive words on both sides. Tiles at the
 * ends of the three axes are cut to what is there. */
__global__ void __launch_bounds__(kThreads)
    transpose_TFS_to_FTS_kernel(const uint16_t* in, uint16_t* out, uint64_t ndat, uint32_t nchan, uint32_t nant,
                                uint32_t tile_times, uint32_t tile_chans, uint32_t tile_ants, uint32_t pitch) {
  RAVIX_DYNAMIC_SHARED(uint16_t, tile);
  const uint32_t ant_tiles = static_cast<uint32_t>(blocks_for(nant, tile_ants));
  const uint32_t chan_tiles = static_cast<uint32_t>(blocks_for(nchan, tile_chans));
  const uint32_t a0 = blockIdx.x % ant_tiles * tile_ants;
  const uint64_t rest = blockIdx.x / ant_tiles;
  const uint32_t f0 = static_cast<uint32_t>(rest % chan_tiles) * tile_chans;
  const uint64_t t0 = rest / chan_tiles * tile_times;
  const uint32_t na = nant - a0 < tile_ants ? nant - a0 : tile_ants;
  const uint32_t nf = nchan - f0 < tile_chans ? nchan - f0 : tile_chans;
  const uint32_t nt = static_cast<uint32_t>(ndat - t0 < tile_times ? ndat - t0 : tile_times);
  const uint16_t* from = in + (t0 * nchan + f0) * nant + a0;
  const TileWalk read_step = tile_walk_at(blockDim.x, nf, na);
  for (TileWalk p = tile_walk_at(threadIdx.x, nf, na); p.hi < nt; tile_walk_step(p, read_step, nf, na)) {
    tile[p.hi * pitch + p.mid * tile_ants + p.lo] = from[(uint64_t{p.hi} * nchan + p.mid) * nant + p.lo];
  }
  __syncthreads();
  uint16_t* to = out + (f0 * ndat + t0) * nant + a0;
  const TileWalk write_step = tile_walk_at(blockDim.x, nt, na);
  for (TileWalk p = tile_walk_at(threadIdx.x, nt, na); p.hi < nf; tile_walk_step(p, write_step, nt, na)) {
    to[(p.hi * ndat + p.mid) * nant + p.lo] = tile[p.mid * pitch + p.hi * tile_ants + p.lo];
  }
}
RAVIX_REGISTER_KERNEL(ravix_calib_cuda, transpose_TFS_to_FTS_kernel, 0)

extern "C" int ravix_transpose_TFS_to_FTS(const void* in, void* out, uint64_t bytes, uint32_t nchan, uint32_t nant,
                                          cudaStream_t stream) {
  if (nchan == 0 || nant == 0) return 0;
  const uint64_t ndat = bytes / (2 * uint64_t{nchan} * nant);
  const TileShape s = tile_shape_for(nchan, nant);
  const uint64_t grid = blocks_for(ndat, s.times) * blocks_for(nchan, s.chans) * blocks_for(nant, s.ants);
  if (grid == 0) return 0;
  const size_t shared_bytes = 2 * size_t{s.times} * s.pitch;
  /* A grid beyond 32 bits is clamped to one the device refuses, never cut short. */
  (void)ravix_launch(transpose_TFS_to_FTS_kernel, dim3(min_u32(grid, UINT32_MAX)), dim3(kThreads), shared_bytes,
                     stream, static_cast<const uint16_t*>(in), static_cast<uint16_t*>(out), ndat, nchan, nant,
                     s.times, s.chans, s.ants, s.pitch);
  return 0;
}
