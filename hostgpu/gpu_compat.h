/*
 * What kernel sources use of the runtime: with nvcc it maps onto the CUDA
 * runtime, with the host compiler onto the host execution layer, on the one
 * condition RAVIX_CUDA_RUNTIME of ravix_gpu_runtime.h. Kernel sources include
 * this and nothing else of either.
 *
 *   RAVIX_DYNAMIC_SHARED(T, name)   declares `T* name` on the block's dynamic
 *                                   shared memory (16-byte aligned).
 *   ravix_launch(kernel, grid, block, shared_bytes, stream, args...)
 *                                   launches `kernel` and returns the status of
 *                                   the launch (from the support layer's
 *                                   ravix_launch.h, which host code calling
 *                                   kernels includes on its own).
 *   RAVIX_REGISTER_KERNEL(module, kernel, static_shared_bytes)
 *   RAVIX_REGISTER_SYMBOL(module, table)
 *                                   record a kernel (with the bytes of its
 *                                   static __shared__ arrays) or a constant
 *                                   table under the module's name at load and
 *                                   remove it at exit. With nvcc, the CUDA
 *                                   runtime registers the module's code itself.
 *
 * Example:
 *   __global__ void scale(float* x, float k, unsigned n) {
 *     RAVIX_DYNAMIC_SHARED(float, tile);
 *     ...
 *   }
 *   RAVIX_REGISTER_KERNEL(my_module, scale, 0)
 *   int status = ravix_launch(scale, dim3(4), dim3(256), 1024, stream, x, 2.0f, 1000u);
 */
#ifndef RAVIX_GPU_COMPAT_H
#define RAVIX_GPU_COMPAT_H

#include "ravix_gpu_runtime.h"
#include "ravix_launch.h"

#if RAVIX_CUDA_RUNTIME

#define RAVIX_DYNAMIC_SHARED(T, name)                        \
  extern __shared__ __align__(16) unsigned char ravix_dynamic_shared_[]; \
  T* name = reinterpret_cast<T*>(ravix_dynamic_shared_)
#define RAVIX_REGISTER_KERNEL(module, kernel, static_shared_bytes)
#define RAVIX_REGISTER_SYMBOL(module, table)

#else

#define RAVIX_DYNAMIC_SHARED(T, name) T* name = reinterpret_cast<T*>(::ravix_host::dynamic_shared_memory())
#define RAVIX_CONCAT_INNER_(a, b) a##b
#define RAVIX_CONCAT_(a, b) RAVIX_CONCAT_INNER_(a, b)
#define RAVIX_REGISTER_KERNEL(module, kernel, static_shared_bytes)                              \
  static const ::ravix_host::KernelRegistration RAVIX_CONCAT_(ravix_kernel_registration_, kernel)( \
      #module, #kernel, reinterpret_cast<const void*>(&kernel), static_shared_bytes);
#define RAVIX_REGISTER_SYMBOL(module, table)                                                   \
  static const ::ravix_host::SymbolRegistration RAVIX_CONCAT_(ravix_symbol_registration_, table)( \
      #module, #table, static_cast<const void*>(&table), sizeof(table));

#endif
#endif /* RAVIX_GPU_COMPAT_H */
