/*
 * The one kernel launch of the project, for kernel sources and for host code
 * that calls kernels directly, in either build: through cudaLaunchKernel on
 * the CUDA runtime, through the host execution layer otherwise. Which one
 * follows the runtime that ravix_gpu_runtime.h chose (RAVIX_CUDA_RUNTIME), so
 * a host-compiled test linked against the real runtime launches on the GPU.
 *
 *   cudaError_t status = ravix_launch(kernel, grid, block, shared_bytes, stream, args...);
 *
 * The arguments are converted to the kernel's parameter types first, as a
 * <<< >>> launch would; kernels are never launched with <<< >>> directly.
 */
#ifndef RAVIX_GPUSUPPORT_RAVIX_LAUNCH_H
#define RAVIX_GPUSUPPORT_RAVIX_LAUNCH_H

#include <stddef.h>

#include <tuple>
#include <type_traits>
#include <utility>

#include "ravix_gpu_runtime.h"

template <class... P, class... A>
inline cudaError_t ravix_launch(void (*kernel)(P...), dim3 grid, dim3 block, size_t shared_bytes,
                                cudaStream_t stream, A&&... args) {
  std::tuple<std::decay_t<P>...> params(std::forward<A>(args)...);
#if RAVIX_CUDA_RUNTIME
  return std::apply(
      [&](auto&... p) {
        void* argv[] = {static_cast<void*>(&p)..., nullptr};
        return cudaLaunchKernel(reinterpret_cast<const void*>(kernel), grid, block, argv, shared_bytes, stream);
      },
      params);
#else
  return ::ravix_host::launch(reinterpret_cast<const void*>(kernel), grid, block, shared_bytes, stream,
                              [params = std::move(params), kernel]() { std::apply(kernel, params); });
#endif
}

#endif /* RAVIX_GPUSUPPORT_RAVIX_LAUNCH_H */
