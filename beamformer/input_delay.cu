/*
 * Fractional delay of every signal of an FST buffer with a sinc interpolating
 * filter of ntap taps. A block of 1024 threads stages 1024 consecutive samples
 * of one signal and produces S = 1024 - 2 * (ntap / 2) outputs; the samples
 * before the buffer's start come from the signal's overlap slot, which the
 * caller fills with the end of the previous buffer.
 */
#include <stdint.h>
#include <stdio.h>

#include "beam_math.h"
#include "gpu_compat.h"
#include "launch_frame.h"
#include "ravix_cuda.h"

namespace {

constexpr uint32_t kStagedSamples = 1024;
constexpr uint32_t kMaxTaps = kStagedSamples - 1;
constexpr double kPi = 3.14159265358979323846;

/* Tap k of the sinc filter for delay d: sin(X) / X with X = ((k - H) + d) * pi. */
__device__ __forceinline__ float sinc_tap(int offset, float delay) {
  const float x = __int2float_rn(offset) + delay;
  if (x == 0.0f) return 1.0f;
  const float angle = __double2float_rn(__dmul_rn(static_cast<double>(x), kPi));
  return __fdiv_rn(sinf(angle), angle);
}

/* The low 8 bits of floor(value + 0.5), as a byte of a sample word. */
__device__ __forceinline__ uint32_t round_half_up_code(float value) {
  return static_cast<uint32_t>(__double2int_rd(__dadd_rn(static_cast<double>(value), 0.5))) & 0xffu;
}

}  // namespace

/* Grid (blocks per signal, nant, nchan); delays and overlap slots are indexed
 * by signal number f * nant + s. Each overlap slot holds ntap samples, of which
 * element j (j < E = 2 * (ntap / 2)) lies E - j samples before the buffer. */
__global__ void __launch_bounds__(1024)
    input_delay(const uint16_t* in, uint16_t* out, const int8_t* overlap, const float* delays,
                uint32_t samples_per_block, uint64_t ndat, uint32_t samples_per_channel, uint32_t ndat_u32,
                uint32_t ntap) {
  RAVIX_DYNAMIC_SHARED(float, shared);
  float* taps = shared;
  float* staged_re = shared + ntap;
  float* staged_im = staged_re + kStagedSamples;

  const uint32_t j = threadIdx.x;
  const uint32_t half = ntap / 2;
  const uint32_t edge = 2 * half;
  const uint64_t signal = static_cast<uint64_t>(blockIdx.z) * gridDim.y + blockIdx.y;
  const uint64_t first = static_cast<uint64_t>(blockIdx.z) * samples_per_channel +
                         static_cast<uint64_t>(blockIdx.y) * ndat_u32;
  const uint64_t t0 = static_cast<uint64_t>(blockIdx.x) * samples_per_block;

  if (j < ntap) taps[j] = sinc_tap(static_cast<int>(j) - static_cast<int>(half), delays[signal]);

  /* Times before the buffer's start come from the overlap slot in every
   * block: with a long filter (E > S) blocks after the first reach back
   * before the buffer too. */
  const int64_t t = static_cast<int64_t>(t0) - edge + j;
  float re = 0.0f;
  float im = 0.0f;
  if (t < 0) {
    const int8_t* slot_sample = overlap + 2 * (signal * ntap + static_cast<uint64_t>(t + edge));
    re = static_cast<float>(slot_sample[0]);
    im = static_cast<float>(slot_sample[1]);
  } else if (static_cast<uint64_t>(t) < ndat) {
    const uint32_t word = in[first + static_cast<uint64_t>(t)];
    re = sample_real(word);
    im = sample_imag(word);
  }
  staged_re[j] = re;
  staged_im[j] = im;
  __syncthreads();

  if (j >= samples_per_block || t0 + j >= ndat) return;
  float sum_re = 0.0f;
  float sum_im = 0.0f;
  for (uint32_t k = 0; k < ntap; ++k) {
    sum_re = __fmaf_rn(taps[k], staged_re[j + k], sum_re);
    sum_im = __fmaf_rn(taps[k], staged_im[j + k], sum_im);
  }
  out[first + t0 + j] = static_cast<uint16_t>(round_half_up_code(sum_re) | (round_half_up_code(sum_im) << 8));
}
RAVIX_REGISTER_KERNEL(ravix_cuda, input_delay, 0)

extern "C" int ravix_input_delay_fractional(cudaStream_t stream, const void* in, void* out, const int8_t* overlap,
                                            const float* delays, uint64_t bytes, uint32_t nchan, uint32_t nant,
                                            uint32_t ntap) {
  fprintf(stderr, "ravix_input_delay_fractional()\n");
  const uint64_t nsignal = static_cast<uint64_t>(nchan) * nant;
  /* Refused before any division by zero or a block with no output; the
   * kernel's per-channel offsets are 32-bit, so larger channels are refused
   * rather than addressed wrongly. */
  if (nsignal == 0 || ntap == 0 || ntap > kMaxTaps) return cudaErrorInvalidValue;
  const uint64_t ndat = samples_per_signal(bytes, nsignal);
  fprintf(stderr, "ravix_input_delay: bytes=%lu ndat=%lu\n", bytes, ndat);
  if (ndat * nant > UINT32_MAX) return cudaErrorInvalidValue;

  const uint32_t samples_per_block = kStagedSamples - 2 * (ntap / 2);
  const dim3 grid(static_cast<unsigned>(blocks_for(ndat, samples_per_block)), nant, nchan);
  fprintf(stderr, "ravix_input_delay: blocks.x=%d, blocks.y=%d, blocks.z=%d\n", static_cast<int>(grid.x),
          static_cast<int>(grid.y), static_cast<int>(grid.z));
  return ravix_launch(input_delay, grid, dim3(kStagedSamples), 4 * (ntap + 2048), stream,
                      static_cast<const uint16_t*>(in), static_cast<uint16_t*>(out), overlap, delays,
                      samples_per_block, ndat, static_cast<uint32_t>(ndat * nant), static_cast<uint32_t>(ndat),
                      ntap);
}
