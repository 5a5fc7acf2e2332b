/*
 * The lanes of a warp that a block has, as the mask the warp intrinsics
 * (__shfl_sync, __syncwarp, ...) take: a block whose size is not a multiple
 * of 32 ends in a short warp, and a mask naming lanes it lacks is an error on
 * a device.
 */
#ifndef RAVIX_GPUSUPPORT_WARP_LANES_H
#define RAVIX_GPUSUPPORT_WARP_LANES_H

#include <stdint.h>

#include "ravix_gpu_runtime.h"

/* The lanes of the calling thread's warp in its (one-dimensional) block.
 * Example: in a block of 48 threads, 0xffffffff for threads 0 to 31 and
 * 0x0000ffff for threads 32 to 47. */
__device__ __forceinline__ unsigned block_warp_lanes() {
  const uint32_t lanes = blockDim.x - (threadIdx.x - threadIdx.x % 32);
  return lanes >= 32 ? 0xffffffffu : (1u << lanes) - 1;
}

#endif /* RAVIX_GPUSUPPORT_WARP_LANES_H */
