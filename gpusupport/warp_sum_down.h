/*
 * Sum over the lanes of a full warp by a shuffle-down tree.
 *
 * At each distance d from `first` down to `last`, halving, every lane adds
 * the value of the lane d above it; a lane with no lane d above it adds its
 * own value, as __shfl_down_sync gives it. Lane 0 ends with the sum of the
 * lanes equal to it modulo `last`, lane k < `last` likewise, each added in
 * the order of the tree.
 *
 * Example: warp_sum_down(x, 16, 1) leaves in lane 0
 * ((((x0 + x16) + (x8 + x24)) + ...)): the sum of all 32 lanes;
 * warp_sum_down(x, 16, 2) leaves the even lanes' sum in lane 0 and the odd
 * lanes' in lane 1.
 *
 * On a device: one shuffle per distance. On the host execution layer, where
 * a shuffle switches every lane of the warp, one warp collective does them
 * all: the lane that completes it runs the same tree over all 32 lanes'
 * values, so that every lane gets the bits the shuffles would give it.
 */
#ifndef RAVIX_GPUSUPPORT_WARP_SUM_DOWN_H
#define RAVIX_GPUSUPPORT_WARP_SUM_DOWN_H

#include "ravix_gpu_runtime.h"

__device__ __forceinline__ float warp_sum_down(float value, unsigned first, unsigned last) {
#if RAVIX_CUDA_RUNTIME
  for (unsigned distance = first; distance >= last; distance /= 2) {
    value += __shfl_down_sync(0xffffffffu, value, distance);
  }
  return value;
#else
  return ::ravix_host::warp_shuffle_down_sum(0xffffffffu, value, first, last);
#endif
}

#endif /* RAVIX_GPUSUPPORT_WARP_SUM_DOWN_H */
