/*
 * Fan beams over blocks of 1024 time samples, one sample word per thread
 * (thread n takes sample 1024b + n of every antenna, antenna a's sample t at
 * a * ndat + t), beams in passes with the pass's phasors staged in dynamic
 * shared memory (per_pass * nant real parts, then per_pass * nant imaginary
 * parts: 8 * per_pass * nant bytes). Blocks of 1024 threads.
 */
#include <stdint.h>

#include "beam_math.h"
#include "gpu_compat.h"

namespace {

constexpr uint32_t kSamplesPerBlock = 1024;
constexpr uint32_t kWarps = kSamplesPerBlock / 32;
constexpr uint32_t kFullWarp = 0xffffffffu;
constexpr uint32_t kTestBeamsPerPass = 8;
constexpr uint32_t kExchangeBeamsPerPass = 4;

/* Number of beams of the pass that starts at `first`. */
__device__ __forceinline__ uint32_t beams_in_pass(uint32_t first, uint32_t nbeam, uint32_t per_pass) {
  return nbeam - first < per_pass ? nbeam - first : per_pass;
}

/* Stages the pass's phasors, then forms the thread's sample of beams
 * first .. first + count - 1 into (re[k], im[k]). */
template <uint32_t PerPass>
__device__ __forceinline__ void form_pass_beams(const uint16_t* in, const float* phasors, float* pass_re,
                                                uint32_t first, uint32_t count, uint32_t nbeam, uint32_t ndat,
                                                uint32_t nant, float (&re)[PerPass], float (&im)[PerPass]) {
  const float* pass_im = pass_re + PerPass * nant;
  stage_pass_phasors(pass_re, phasors, first, count, PerPass, nbeam, nant);
  __syncthreads();
  const uint64_t sample = static_cast<uint64_t>(blockIdx.x) * kSamplesPerBlock + threadIdx.x;
  for (uint32_t a = 0; a < nant; ++a) {
    const uint32_t word = in[static_cast<uint64_t>(a) * ndat + sample];
    for (uint32_t k = 0; k < PerPass; ++k) {
      if (k < count) add_phased(sample_real(word), sample_imag(word), pass_re[k * nant + a], pass_im[k * nant + a],
                                re[k], im[k]);
    }
  }
}

/* Entry (m, q) of the P x P Walsh-Hadamard matrix: -1 when m & q has an odd
 * number of set bits. */
__device__ __forceinline__ float hadamard_sign(uint32_t m, uint32_t q) {
  uint32_t parity = 0;
  for (uint32_t bits = m & q; bits != 0; bits >>= 1) parity ^= bits & 1u;
  return parity != 0 ? -1.0f : 1.0f;
}

/* Beams in passes of 4; each group of P neighbouring threads (P consecutive
 * time samples) exchanges its beam sums v_q and thread m of the group forms
 * V_m = sum over q of H(m, q) v_q, in increasing q, with the ±1 factors H from
 * a table in shared memory: a P-point Walsh-Hadamard transform across time.
 * The power |V_m|^2 is summed over the block (per warp by a shuffle tree with
 * distances 16 down to P, then over the 32 warps in order), giving P values
 * per beam and block: out[(B * gridDim.x + b) * P + m]. */
template <uint32_t P>
__device__ __forceinline__ void exchange_tile_beams(const uint16_t* in, float* out, const float* phasors,
                                                    uint32_t nbeam, uint32_t ndat, uint32_t nant) {
  RAVIX_DYNAMIC_SHARED(float, pass_re);
  __shared__ float sign[P * P];
  __shared__ float partial[kExchangeBeamsPerPass * kWarps * P];
  const uint32_t n = threadIdx.x;
  const uint32_t warp = n / 32;
  const uint32_t lane = n % 32;
  const uint32_t m = lane % P;
  if (n < P * P) sign[n] = hadamard_sign(n / P, n % P);

  for (uint32_t first = 0; first < nbeam; first += kExchangeBeamsPerPass) {
    const uint32_t count = beams_in_pass(first, nbeam, kExchangeBeamsPerPass);
    float re[kExchangeBeamsPerPass] = {};
    float im[kExchangeBeamsPerPass] = {};
    form_pass_beams(in, phasors, pass_re, first, count, nbeam, ndat, nant, re, im);
    for (uint32_t k = 0; k < kExchangeBeamsPerPass; ++k) {
      if (k >= count) continue;
      float exchanged_re = 0.0f;
      float exchanged_im = 0.0f;
      for (uint32_t q = 0; q < P; ++q) {
        const float factor = sign[m * P + q];
        exchanged_re = exchanged_re + factor * __shfl_sync(kFullWarp, re[k], q, P);
        exchanged_im = exchanged_im + factor * __shfl_sync(kFullWarp, im[k], q, P);
      }
      const float power = warp_sum_down(detected_power(exchanged_re, exchanged_im), 16, P);
      if (lane < P) partial[(k * kWarps + warp) * P + lane] = power;
    }
    __syncthreads();
    if (n < count * P) {
      const uint32_t k = n / P;
      float total = 0.0f;
      for (uint32_t w = 0; w < kWarps; ++w) total += partial[(k * kWarps + w) * P + m];
      out[((static_cast<uint64_t>(first) + k) * gridDim.x + blockIdx.x) * P + m] = total;
    }
  }
}

}  // namespace

/* Beams in passes of 8; the power is summed per warp, then per block (warp k
 * sums beam k's 32 warp sums). A timing prototype: the result is not written
 * out. */
__global__ void __launch_bounds__(1024)
    tile_beams_kernel_1024_test(const uint16_t* in, float* out, const float* phasors, uint32_t nbeam, uint32_t ndat,
                                uint32_t nant) {
  RAVIX_DYNAMIC_SHARED(float, pass_re);
  __shared__ float partial[kTestBeamsPerPass * kWarps];
  const uint32_t warp = threadIdx.x / 32;
  const uint32_t lane = threadIdx.x % 32;
  for (uint32_t first = 0; first < nbeam; first += kTestBeamsPerPass) {
    const uint32_t count = beams_in_pass(first, nbeam, kTestBeamsPerPass);
    float re[kTestBeamsPerPass] = {};
    float im[kTestBeamsPerPass] = {};
    form_pass_beams(in, phasors, pass_re, first, count, nbeam, ndat, nant, re, im);
    for (uint32_t k = 0; k < kTestBeamsPerPass; ++k) {
      if (k >= count) continue;
      const float power = warp_sum_down(detected_power(re[k], im[k]), 16, 1);
      if (lane == 0) partial[k * kWarps + warp] = power;
    }
    __syncthreads();
    if (warp < count) {
      const float total = warp_sum_down(partial[warp * kWarps + lane], 16, 1);
      if (lane == 0) keep_unwritten(total, out, (static_cast<uint64_t>(first) + warp) * gridDim.x + blockIdx.x);
    }
  }
}
RAVIX_REGISTER_KERNEL(ravix_cuda, tile_beams_kernel_1024_test, sizeof(float) * kTestBeamsPerPass * kWarps)

__global__ void __launch_bounds__(1024)
    tile_beams_kernel_1024_4pt(const uint16_t* in, float* out, const float* phasors, uint32_t nbeam, uint32_t ndat,
                               uint32_t nant) {
  exchange_tile_beams<4>(in, out, phasors, nbeam, ndat, nant);
}
RAVIX_REGISTER_KERNEL(ravix_cuda, tile_beams_kernel_1024_4pt, sizeof(float) * (4 * 4 + kExchangeBeamsPerPass * kWarps * 4))

__global__ void __launch_bounds__(1024)
    tile_beams_kernel_1024_8pt(const uint16_t* in, float* out, const float* phasors, uint32_t nbeam, uint32_t ndat,
                               uint32_t nant) {
  exchange_tile_beams<8>(in, out, phasors, nbeam, ndat, nant);
}
RAVIX_REGISTER_KERNEL(ravix_cuda, tile_beams_kernel_1024_8pt, sizeof(float) * (8 * 8 + kExchangeBeamsPerPass * kWarps * 8))
