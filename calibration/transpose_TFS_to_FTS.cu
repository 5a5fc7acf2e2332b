/* Channels of complex 8-bit TFS samples apart: FTS, so that each channel's TS
 * samples are contiguous. */
#include "device_limits.h"
#include "gpu_compat.h"
#include "ravix_calib_cuda.h"

namespace {

constexpr uint32_t kThreads = 256;

}  // namespace

/* Thread i = f * ndat + t copies the nant sample words of channel f at time t:
 * one read and one write of a run of nant words. */
__global__ void __launch_bounds__(kThreads)
    transpose_TFS_to_FTS_kernel(const uint16_t* in, uint16_t* out, uint64_t ndat, uint32_t nchan, uint32_t nant) {
  const uint64_t i = uint64_t{blockIdx.x} * blockDim.x + threadIdx.x;
  if (i >= ndat * nchan) return;
  const uint64_t f = i / ndat;
  const uint64_t t = i - f * ndat;
  const uint16_t* from = in + (t * nchan + f) * nant;
  uint16_t* to = out + i * nant;
  for (uint32_t a = 0; a < nant; ++a) to[a] = from[a];
}
RAVIX_REGISTER_KERNEL(ravix_calib_cuda, transpose_TFS_to_FTS_kernel, 0)

extern "C" int ravix_transpose_TFS_to_FTS(const void* in, void* out, uint64_t bytes, uint32_t nchan, uint32_t nant,
                                          cudaStream_t stream) {
  if (nchan == 0 || nant == 0) return 0;
  const uint64_t ndat = bytes / (2 * uint64_t{nchan} * nant);
  const uint64_t grid = blocks_for(ndat * nchan, kThreads);
  if (grid == 0) return 0;
  /* A grid beyond 32 bits is clamped to one the device refuses, never cut short. */
  (void)ravix_launch(transpose_TFS_to_FTS_kernel, dim3(min_u32(grid, UINT32_MAX)), dim3(kThreads), 0, stream,
                     static_cast<const uint16_t*>(in), static_cast<uint16_t*>(out), ndat, nchan, nant);
  return 0;
}
