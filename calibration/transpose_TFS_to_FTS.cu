/* Channels of complex 8-bit TFS samples apart: FTS, so that each channel's TS
 * samples are contiguous. */
#include "device_limits.h"
#include "gpu_compat.h"
#include "ravix_calib_cuda.h"

namespace {

constexpr uint32_t kThreads = 256;
constexpr uint32_t kMaxTileTimes = 32;
/* Antennas of one tile at most, and sample words of a tile at most: the tile
 * stays a few kilobytes whatever the shape. */
constexpr uint32_t kMaxTileAnts = 2048;
constexpr uint32_t kTileWords = 4096;

/* A tile: `times` time samples of `chans` channels of `ants` antennas, one
 * time sample a row of `pitch` words in shared memory. */
struct TileShape {
  uint32_t times, chans, ants, pitch;
};

/* Both sides of the copy run over whole antenna runs: a row of the tile is a
 * run of chans x ants words of the input, a channel of the tile a run of
 * times x ants words of the output. Channels are grouped until an input run
 * is at least one warp wide. Rows shorter than two warps' words are padded so
 * that a row starts 'ants' words after the previous row's first run, modulo
 * 64 words (the 128 bytes of the 32 banks): the lanes reading one channel across several
 * rows then touch consecutive banks. */
TileShape tile_shape_for(uint32_t nchan, uint32_t nant) {
  TileShape s{};
  s.ants = nant < kMaxTileAnts ? nant : kMaxTileAnts;
  const uint32_t chans = s.ants >= 32 ? 1 : (32 + s.ants - 1) / s.ants;
  s.chans = chans < nchan ? chans : nchan;
  const uint32_t row = s.chans * s.ants;
  const uint32_t times = kTileWords / row;
  s.times = times == 0 ? 1 : (times < kMaxTileTimes ? times : kMaxTileTimes);
  s.pitch = s.ants >= 64 ? row : row + (s.ants + 64 - row % 64) % 64;
  return s;
}

}  // namespace

/* Block b copies the tile of antennas a0.., channels f0.., times t0..: it
 * reads each time sample's run of the tile's channels and antennas, then
 * writes each channel's run of the tile's times and antennas, so that
 * consecutive threads touch consecutive words on both sides. Tiles at the
 * ends of the three axes are cut to what is there. */
__global__ void __launch_bounds__(kThreads)
    transpose_TFS_to_FTS_kernel(const uint16_t* in, uint16_t* out, uint64_t ndat, uint32_t nchan, uint32_t nant,
                                uint32_t tile_times, uint32_t tile_chans, uint32_t tile_ants, uint32_t pitch) {
  RAVIX_DYNAMIC_SHARED(uint16_t, tile);
  const uint32_t ant_tiles = (nant + tile_ants - 1) / tile_ants;
  const uint32_t chan_tiles = (nchan + tile_chans - 1) / tile_chans;
  const uint32_t a0 = blockIdx.x % ant_tiles * tile_ants;
  const uint64_t rest = blockIdx.x / ant_tiles;
  const uint32_t f0 = static_cast<uint32_t>(rest % chan_tiles) * tile_chans;
  const uint64_t t0 = rest / chan_tiles * tile_times;
  const uint32_t na = nant - a0 < tile_ants ? nant - a0 : tile_ants;
  const uint32_t nf = nchan - f0 < tile_chans ? nchan - f0 : tile_chans;
  const uint32_t nt = static_cast<uint32_t>(ndat - t0 < tile_times ? ndat - t0 : tile_times);
  const uint32_t words = nt * nf * na;
  for (uint32_t k = threadIdx.x; k < words; k += blockDim.x) {
    const uint32_t a = k % na, run = k / na;
    const uint32_t f = run % nf, t = run / nf;
    tile[t * pitch + f * tile_ants + a] = in[((t0 + t) * nchan + f0 + f) * nant + a0 + a];
  }
  __syncthreads();
  for (uint32_t k = threadIdx.x; k < words; k += blockDim.x) {
    const uint32_t a = k % na, run = k / na;
    const uint32_t t = run % nt, f = run / nt;
    out[((f0 + f) * ndat + t0 + t) * nant + a0 + a] = tile[t * pitch + f * tile_ants + a];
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
