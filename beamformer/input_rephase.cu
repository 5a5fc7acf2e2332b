/*
 * Rephasing of complex 8-bit voltages in place, scaled per antenna.
 *
 * Both kernels read the per-antenna scales from the constant table
 * d_ant_scales, so they live in the translation unit that defines it: a
 * constant table is visible only to the kernels compiled with it.
 */
#include <stdint.h>

#include "beam_math.h"
#include "gpu_compat.h"
#include "input_sample_codes.h"
#include "launch_frame.h"
#include "ravix_cuda.h"

/* Scale factor of antenna index i within a buffer. */
static __constant__ float d_ant_scales[16];
RAVIX_REGISTER_SYMBOL(ravix_cuda, d_ant_scales)

static const uint32_t max_scaled_antennas = sizeof(d_ant_scales) / sizeof(d_ant_scales[0]);

extern "C" int ravix_input_rephase_scales(cudaStream_t stream, const float* scales, size_t nbytes) {
  return cudaMemcpyToSymbolAsync(d_ant_scales, scales, nbytes, 0, cudaMemcpyHostToDevice, stream);
}

/* Block (b, s, f) rephases samples 1024 b .. 1024 b + 1023 of antenna s,
 * channel f of an FST buffer with the channel's 32 phasors, which repeat
 * every 32 time samples. Raw codes; results truncated towards zero. */
extern "C" __global__ void __launch_bounds__(1024)
    input_rephase(uint16_t* buffer, const float2* __restrict__ phasors, uint32_t samples_per_channel,
                  uint32_t ndat) {
  RAVIX_DYNAMIC_SHARED(float2, channel_phasors);
  const uint32_t j = threadIdx.x;
  const uint32_t s = blockIdx.y;
  const uint32_t f = blockIdx.z;
  if (j < 32) channel_phasors[j] = phasors[f * 32 + j];
  __syncthreads();

  const uint64_t t = (uint64_t)blockIdx.x * 1024 + j;
  if (t >= ndat) return;
  const uint64_t index = (uint64_t)f * samples_per_channel + (uint64_t)s * ndat + t;
  const uint16_t word = buffer[index];
  const float r = sample_real(word);
  const float i = sample_imag(word);
  const float2 phasor = channel_phasors[t % 32];
  const float u = __fsub_rn(__fmul_rn(r, phasor.x), __fmul_rn(phasor.y, i));
  const float v = __fmaf_rn(r, phasor.y, __fmul_rn(phasor.x, i));
  const float scale = d_ant_scales[s];
  buffer[index] = sample_word_of(__float2int_rz(__fmul_rn(scale, u)), __float2int_rz(__fmul_rn(scale, v)));
}
RAVIX_REGISTER_KERNEL(ravix_cuda, input_rephase, 0)

extern "C" int ravix_input_rephase(cudaStream_t stream, void* buffer, const float2* phasors, uint64_t bytes,
                                   uint32_t nchan, uint32_t nant) {
  if (nchan == 0 || nant == 0 || nant > max_scaled_antennas) return cudaErrorInvalidValue;
  const uint64_t ndat = samples_per_signal(bytes, (uint64_t)nchan * nant);
  /* The kernel's offset of a channel is 32-bit: larger channels are refused
   * rather than addressed wrongly. */
  if (ndat * nant > UINT32_MAX) return cudaErrorInvalidValue;
  return ravix_launch(input_rephase, dim3((unsigned)blocks_for(ndat, 1024), nant, nchan), dim3(1024),
                      32 * sizeof(float2), stream, static_cast<uint16_t*>(buffer), phasors,
                      (uint32_t)(nant * ndat), (uint32_t)ndat);
}

/* 2 pi x 5/32, rounded to single precision. */
static const float rotation_per_channel = 0.981747704246810387f;

/* Thread n rephases sample n of a TFS buffer by sin(theta) - i cos(theta),
 * theta = (t mod 32) x (f + chan_offset) x 2 pi 5/32. Offset codes (value =
 * code + 0.5); results rounded to nearest, ties to even. */
extern "C" __global__ void __launch_bounds__(1024)
    input_rephase_TFS(uint16_t* buffer, uint64_t nsamp, uint32_t nchan, uint32_t nant, uint32_t chan_offset) {
  const uint64_t n = (uint64_t)blockIdx.x * 1024 + threadIdx.x;
  if (n >= nsamp) return;
  const uint64_t nsignal = (uint64_t)nchan * nant;
  const uint64_t t = n / nsignal;
  const uint32_t f = (uint32_t)((n % nsignal) / nant);
  const uint32_t s = (uint32_t)(n % nant);

  const float channel_angle = __fmul_rn((float)(f + chan_offset), rotation_per_channel);
  const float theta = __fmul_rn((float)(t % 32), channel_angle);
  const float sn = sinf(theta);
  const float cs = cosf(theta);

  const uint16_t word = buffer[n];
  const float a = __fadd_rn(sample_real(word), 0.5f);
  const float b = __fadd_rn(sample_imag(word), 0.5f);
  const float u = __fmaf_rn(a, sn, __fmul_rn(b, cs));
  const float v = __fmaf_rn(b, sn, -__fmul_rn(a, cs));
  const float scale = d_ant_scales[s];
  buffer[n] = sample_word_of(__float2int_rn(__fmaf_rn(scale, u, -0.5f)), __float2int_rn(__fmaf_rn(scale, v, -0.5f)));
}
RAVIX_REGISTER_KERNEL(ravix_cuda, input_rephase_TFS, 0)

extern "C" int ravix_input_rephase_TFS(cudaStream_t stream, void* buffer, uint64_t bytes, uint32_t nchan,
                                       uint32_t nant, uint32_t chan_offset) {
  if (nchan == 0 || nant == 0 || nant > max_scaled_antennas) return cudaErrorInvalidValue;
  const uint64_t nsamp = bytes / 2;
  return ravix_launch(input_rephase_TFS, dim3((unsigned)blocks_for(nsamp, 1024)), dim3(1024), 0, stream,
                      static_cast<uint16_t*>(buffer), nsamp, nchan, nant, chan_offset);
}
