/* Power of a complex float sample, shared by the delay search and the
 * spectral-kurtosis excision. */
#ifndef RAVIX_CALIB_SAMPLE_POWER_H
#define RAVIX_CALIB_SAMPLE_POWER_H

#include "gpu_compat.h"

/* p = re^2 + im^2, fused: re * re added onto im * im. */
__device__ __forceinline__ float sample_power(float2 v) { return __fmaf_rn(v.x, v.x, v.y * v.y); }

#endif /* RAVIX_CALIB_SAMPLE_POWER_H */
