/*
 * TFS -> FST: from capture order (time, channel, antenna) to one contiguous
 * time series per signal. One block moves 32 time samples of every signal
 * through a shared-memory tile, so that both global accesses are coalesced.
 */
#include <stdint.h>

#include "gpu_compat.h"
#include "input_transpose_split.h"
#include "ravix_cuda.h"

/* Tile word k = tl * nsignal + q holds time sample tl of signal q (input
 * order), at tl * pitch + q of the shared tile; thread (warp, lane) loads
 * 32-word runs of it and then writes signals warp * V + i at time sample lane
 * of the tile. With pitch = nsignal (as specified) the lanes of a warp read
 * words nsignal apart in the write phase, all in one bank when nsignal is a
 * multiple of 64; a padded pitch puts them in 32 different banks. */
extern "C" __global__ void __launch_bounds__(1024)
    input_transpose_TFS_to_FST(const uint16_t* __restrict__ in, uint16_t* __restrict__ out, uint32_t nchan,
                               uint32_t nant, uint32_t nval, uint32_t nval_per_thread, uint32_t samples_per_tile,
                               uint32_t ndat, uint32_t pitch) {
  RAVIX_DYNAMIC_SHARED(uint16_t, tile);
  const uint32_t warp = threadIdx.x / 32;
  const uint32_t lane = threadIdx.x % 32;
  const uint64_t block = blockIdx.x;
  const uint64_t nsignal = (uint64_t)nchan * nant;
  const uint64_t nwords = (uint64_t)nval * nval_per_thread;
  const uint64_t first_word = block * samples_per_tile * nsignal;

  for (uint32_t i = 0; i < nval_per_thread; ++i) {
    const uint64_t k = 32ull * nval_per_thread * warp + 32ull * i + lane;
    const uint64_t word = first_word + k;
    tile[pitch == nsignal ? k : k + k / nsignal * (pitch - nsignal)] = word < nwords ? in[word] : 0;
  }
  __syncthreads();

  const uint64_t t = block * samples_per_tile + lane;
  if (t >= ndat) return;
  for (uint32_t i = 0; i < nval_per_thread; ++i) {
    const uint64_t q = (uint64_t)warp * nval_per_thread + i;
    out[q * ndat + t] = tile[lane * pitch + q];
  }
}
RAVIX_REGISTER_KERNEL(ravix_cuda, input_transpose_TFS_to_FST, 0)

/* The padded tile's row: the least pitch >= nsignal whose half is odd, so
 * that 32 rows start in 32 different 4-byte banks. */
static uint32_t padded_pitch(uint32_t nsignal) { return nsignal + (6 - nsignal % 4) % 4; }

static int launch_tfs_to_fst(cudaStream_t stream, const void* in, void* out, uint64_t bytes, uint32_t nchan,
                             uint32_t nant, bool padded) {
  transpose_geometry g;
  if (!signal_transpose_geometry(bytes, nchan, nant, &g)) return cudaErrorInvalidValue;
  const uint32_t nsignal = nchan * nant;
  const uint32_t pitch = padded ? padded_pitch(nsignal) : nsignal;
  return ravix_launch(input_transpose_TFS_to_FST, dim3((unsigned)g.nblock), dim3(g.split.threads),
                      2 * kSignalTileSamples * (uint64_t)pitch, stream, static_cast<const uint16_t*>(in),
                      static_cast<uint16_t*>(out), nchan, nant, (uint32_t)g.nval, (uint32_t)g.split.words_per_thread,
                      kSignalTileSamples, (uint32_t)g.ndat, pitch);
}

extern "C" int ravix_input_transpose_TFS_to_FST(cudaStream_t stream, const void* in, void* out, uint64_t bytes,
                                                uint32_t nchan, uint32_t nant) {
  return launch_tfs_to_fst(stream, in, out, bytes, nchan, nant, false);
}

extern "C" int ravix_input_transpose_TFS_to_FST_padded(cudaStream_t stream, const void* in, void* out,
                                                       uint64_t bytes, uint32_t nchan, uint32_t nant) {
  return launch_tfs_to_fst(stream, in, out, bytes, nchan, nant, true);
}
