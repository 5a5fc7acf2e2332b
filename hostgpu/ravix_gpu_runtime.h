/*
 * The CUDA runtime API for host code of the GPU modules and their callers:
 * the real runtime when built with nvcc or with RAVIX_REAL_CUDA, otherwise
 * the host execution layer, which provides the same names and meanings.
 * RAVIX_CUDA_RUNTIME says which (1: the CUDA runtime, 0: the host layer); it
 * is the one condition on which the two builds differ.
 */
#ifndef RAVIX_GPU_RUNTIME_H
#define RAVIX_GPU_RUNTIME_H

#if defined(__CUDACC__) || defined(RAVIX_REAL_CUDA)
#define RAVIX_CUDA_RUNTIME 1
#include <cuda_runtime.h>
#else
#define RAVIX_CUDA_RUNTIME 0
#include "host_cuda_runtime.h"
#endif

#endif /* RAVIX_GPU_RUNTIME_H */
