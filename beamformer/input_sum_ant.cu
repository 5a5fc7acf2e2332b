/*
 * Antenna sum: one FT signal per channel from the antennas of an FST buffer.
 */
#include <stdint.h>

#include "beam_math.h"
#include "gpu_compat.h"
#include "input_sample_codes.h"
#include "launch_frame.h"
#include "ravix_cuda.h"

/* Block (b, f) sums time samples 1024 b .. 1024 b + 1023 of channel f over
 * the antennas of even index, in offset codes (value = code + 0.5): each
 * addition is made in double precision and rounded back to single, and the
 * sum is re-encoded as sum - 0.5 rounded to nearest, ties to even. The
 * antennas are read one at a time, so nant has no upper bound here. */
extern "C" __global__ void __launch_bounds__(1024)
    ravix_input_ant_sum_kernel(const uint16_t* __restrict__ in, uint16_t* __restrict__ out, uint64_t ndat,
                               uint32_t nchan, uint32_t nant) {
  const uint64_t t = (uint64_t)blockIdx.x * 1024 + threadIdx.x;
  const uint32_t f = blockIdx.y;
  if (t >= ndat || f >= nchan) return;
  float sum_real = 0.0f;
  float sum_imag = 0.0f;
  for (uint32_t s = 0; s < nant; s += 2) {
    const uint16_t word = in[((uint64_t)f * nant + s) * ndat + t];
    sum_real = __double2float_rn(__dadd_rn((double)sum_real, (double)sample_real(word) + 0.5));
    sum_imag = __double2float_rn(__dadd_rn((double)sum_imag, (double)sample_imag(word) + 0.5));
  }
  out[(uint64_t)f * ndat + t] =
      sample_word_of(__float2int_rn(__fsub_rn(sum_real, 0.5f)), __float2int_rn(__fsub_rn(sum_imag, 0.5f)));
}
RAVIX_REGISTER_KERNEL(ravix_cuda, ravix_input_ant_sum_kernel, 0)

extern "C" int ravix_input_sum_ant(cudaStream_t stream, const void* in, void* out, uint64_t bytes, uint32_t nchan,
                                   uint32_t nant) {
  if (nchan == 0 || nant == 0) return cudaErrorInvalidValue;
  const uint64_t ndat = samples_per_signal(bytes, (uint64_t)nchan * nant);
  return ravix_launch(ravix_input_ant_sum_kernel, dim3((unsigned)blocks_for(ndat, 1024), nchan, 1), dim3(1024), 0,
                      stream, static_cast<const uint16_t*>(in), static_cast<uint16_t*>(out), ndat, nchan, nant);
}
