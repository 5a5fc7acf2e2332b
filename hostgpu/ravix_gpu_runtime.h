/*
 * The CUDA runtime API for host code of the GPU modules and their callers:
 * the real runtime when built with nvcc or with RAVIX_REAL_CUDA, otherwise
 * the host execution layer, which provides the same names and meanings.
 */
#ifndef RAVIX_GPU_RUNTIME_H
#define RAVIX_GPU_RUNTIME_H

#if defined(__CUDACC__) || defined(RAVIX_REAL_CUDA)
#include <cuda_runtime.h>
#else
#include "host_cuda_runtime.h"
#endif

#endif /* RAVIX_GPU_RUNTIME_H */
