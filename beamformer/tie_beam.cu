/*
 * Tied-array beam of one channel: every antenna times its own phasor, summed
 * sample by sample, kept as a complex float voltage at full time resolution.
 */
#include <stdint.h>

#include "beam_math.h"
#include "gpu_compat.h"
#include "launch_frame.h"
#include "ravix_cuda.h"

namespace {
constexpr uint32_t kThreadsPerBlock = 1024;
}

/* One time sample per thread; `in` is ST sample words (antenna a's sample t at
 * a * ndat + t), the phasors one float2 per antenna. */
__global__ void __launch_bounds__(1024)
    tie_beam_kernel(const uint16_t* in, float2* out, const float2* phasors, uint64_t ndat, uint32_t nant) {
  RAVIX_DYNAMIC_SHARED(float2, shared_phasors);
  for (uint32_t a = threadIdx.x; a < nant; a += blockDim.x) shared_phasors[a] = phasors[a];
  __syncthreads();

  const uint64_t t = static_cast<uint64_t>(blockIdx.x) * blockDim.x + threadIdx.x;
  if (t >= ndat) return;
  float re = 0.0f;
  float im = 0.0f;
  for (uint32_t a = 0; a < nant; ++a) {
    const uint32_t word = in[a * ndat + t];
    add_phased(sample_real(word), sample_imag(word), shared_phasors[a].x, shared_phasors[a].y, re, im);
  }
  out[t] = make_float2(re, im);
}
RAVIX_REGISTER_KERNEL(ravix_cuda, tie_beam_kernel, 0)

extern "C" int ravix_tie_beam(cudaStream_t stream, const void* in, float2* out, const float2* phasors, uint64_t bytes,
                              uint32_t nant) {
  if (nant == 0) return cudaErrorInvalidValue;
  const uint64_t ndat = samples_per_signal(bytes, nant);
  return ravix_launch(tie_beam_kernel, dim3(static_cast<unsigned>(blocks_for(ndat, kThreadsPerBlock))),
                      dim3(kThreadsPerBlock), 8 * static_cast<size_t>(nant), stream,
                      static_cast<const uint16_t*>(in), out, phasors, ndat, nant);
}
