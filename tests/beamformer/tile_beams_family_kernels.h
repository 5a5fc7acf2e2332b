// The fan-beam kernels that no launcher uses, as host code of a program sees
// them (a kernel's host entry has the kernel's own name and signature), and a
// direct launch with a grid of the caller's own.
#ifndef RAVIX_TESTS_BEAMFORMER_TILE_BEAMS_FAMILY_KERNELS_H
#define RAVIX_TESTS_BEAMFORMER_TILE_BEAMS_FAMILY_KERNELS_H

#include <cstdint>
#include <tuple>

#include "ravix_gpu_runtime.h"

void tile_beams_kernel(const uint16_t* in, float* out, const float* beam_values, const float* antenna_values,
                       uint32_t nbeam, uint64_t ndat, uint32_t nant);
void tile_beams_kernel_64_blk(const uint32_t* in, float* out, const float* phasors, uint32_t nbeam, uint32_t ndat,
                              uint32_t nant);
void tile_beams_kernel_32_blk(const uint32_t* in, float* out, const float* phasors, uint32_t nbeam, uint32_t ndat,
                              uint32_t nant);
void tile_beams_kernel_512(const uint16_t* in, float* out, const float* phasors, uint32_t nbeam, uint32_t ndat,
                           uint32_t nant);
void tile_beams_kernel_1024_test(const uint16_t* in, float* out, const float* phasors, uint32_t nbeam, uint32_t ndat,
                                 uint32_t nant);
void tile_beams_kernel_1024_4pt(const uint16_t* in, float* out, const float* phasors, uint32_t nbeam, uint32_t ndat,
                                uint32_t nant);
void tile_beams_kernel_1024_8pt(const uint16_t* in, float* out, const float* phasors, uint32_t nbeam, uint32_t ndat,
                                uint32_t nant);

// Launches `kernel` with the given arguments, converted to its parameter types.
template <class... P, class... A>
cudaError_t launch_kernel(void (*kernel)(P...), dim3 grid, dim3 block, size_t shared_bytes, cudaStream_t stream,
                          A... args) {
  std::tuple<P...> params(args...);
#ifdef RAVIX_REAL_CUDA
  return std::apply(
      [&](auto&... p) {
        void* argv[] = {static_cast<void*>(&p)...};
        return cudaLaunchKernel(reinterpret_cast<const void*>(kernel), grid, block, argv, shared_bytes, stream);
      },
      params);
#else
  return ravix_host::launch(reinterpret_cast<const void*>(kernel), grid, block, shared_bytes, stream,
                            [params = std::move(params), kernel]() { std::apply(kernel, params); });
#endif
}

#endif  // RAVIX_TESTS_BEAMFORMER_TILE_BEAMS_FAMILY_KERNELS_H
