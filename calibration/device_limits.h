/*
 * Launch sizes of the calibration launchers: the limits of device 0, read at
 * every call, and counts clamped to 32 bits. Grid sizes rounded up come from
 * the support layer's launch_geometry.h.
 */
#ifndef RAVIX_CALIB_DEVICE_LIMITS_H
#define RAVIX_CALIB_DEVICE_LIMITS_H

#include <stdint.h>

#include "launch_geometry.h"
#include "ravix_gpu_runtime.h"

struct DeviceLimits {
  uint32_t max_threads; /* maxThreadsPerBlock */
  uint32_t max_grid;    /* maxGridSize in x */
};

/* The limits of device 0, whatever device is current. A failed query leaves
 * both at 0, so the launch that follows fails to configure and does nothing. */
static inline DeviceLimits device0_limits() {
  cudaDeviceProp prop{};
  (void)cudaGetDeviceProperties(&prop, 0);
  return DeviceLimits{static_cast<uint32_t>(prop.maxThreadsPerBlock), static_cast<uint32_t>(prop.maxGridSize[0])};
}

static inline uint32_t min_u32(uint64_t a, uint64_t b) { return static_cast<uint32_t>(a < b ? a : b); }

#endif /* RAVIX_CALIB_DEVICE_LIMITS_H */
