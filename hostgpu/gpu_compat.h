/*
 * The one header that differs between the two builds of a GPU module: with
 * nvcc it maps onto the CUDA runtime, with the host compiler onto the host
 * execution layer. Kernel sources include this and nothing else of either.
 *
 *   RAVIX_DYNAMIC_SHARED(T, name)   declares `T* name` on the block's dynamic
 *                                   shared memory (16-byte aligned).
 *   ravix_launch(kernel, grid, block, shared_bytes, stream, args...)
 *                                   launches `kernel` and returns the status of
 *                                   the launch; kernels are never launched
 *                                   with <<< >>> directly.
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

#include <tuple>
#include <utility>

#if defined(__CUDACC__)

#define RAVIX_DYNAMIC_SHARED(T, name)                        \
  extern __shared__ __align__(16) unsigned char ravix_dynamic_shared_[]; \
  T* name = reinterpret_cast<T*>(ravix_dynamic_shared_)
#define RAVIX_REGISTER_KERNEL(module, kernel, static_shared_bytes)
#define RAVIX_REGISTER_SYMBOL(module, table)

template <class... P, class... A>
inline cudaError_t ravix_launch(void (*kernel)(P...), dim3 grid, dim3 block, size_t shared_bytes,
                                cudaStream_t stream, A&&... args) {
  std::tuple<P...> params(std::forward<A>(args)...);
  return std::apply(
      [&](auto&... p) {
        void* argv[] = {static_cast<void*>(&p)..., nullptr};
        return cudaLaunchKernel(reinterpret_cast<const void*>(kernel), grid, block, argv, shared_bytes, stream);
      },
      params);
}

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

template <class... P, class... A>
inline cudaError_t ravix_launch(void (*kernel)(P...), dim3 grid, dim3 block, size_t shared_bytes,
                                cudaStream_t stream, A&&... args) {
  std::tuple<std::decay_t<P>...> params(std::forward<A>(args)...);
  return ::ravix_host::launch(reinterpret_cast<const void*>(kernel), grid, block, shared_bytes, stream,
                              [params = std::move(params), kernel]() { std::apply(kernel, params); });
}

#endif
#endif /* RAVIX_GPU_COMPAT_H */
