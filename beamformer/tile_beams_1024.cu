/*
 * Fan beams over blocks of 1024 time samples, one sample word per thread
 * (thread n takes sample 1024b + n of every antenna, antenna a's sample t at
 * a * ndat + t), beams in passes with the pass's phasors staged in dynamic
 * shared memory (per_pass * nant real parts, then per_pass * nant imaginary
 * parts: kBlocks1024PrototypeShape, kExchangeShape). Blocks of 1024 threads.
 */
#include <stdint.h>

#include "beam_math.h"
#include "gpu_compat.h"
#include "tile_beams_pass.h"
#include "tile_beams_shapes.h"

namespace {

constexpr uint32_t kSamplesPerBlock = 1024;
constexpr uint32_t kWarps = kSamplesPerBlock / 32;
constexpr uint32_t kFullWarp = 0xffffffffu;
constexpr uint32_t kTestBeamsPerPass = kBlocks1024PrototypeShape.beams_per_pass;
constexpr uint32_t kExchangeBeamsPerPass = kExchangeShape.beams_per_pass;
static_assert(kBlocks1024PrototypeShape.samples_per_block == kSamplesPerBlock &&
                  kExchangeShape.samples_per_block == kSamplesPerBlock,
              "one sample per thread");

/* The static shared memory of each kernel, one type each, so that what the
 * host layer is told is the size of what the kernel declares. */
struct PrototypeShared {
  float partial[kTestBeamsPerPass * kWarps];
};
template <uint32_t P>
struct ExchangeShared {
  float sign[P * P];
  float partial[kExchangeBeamsPerPass * kWarps * P];
};

/* The thread's sample of every antenna. */
__device__ __forceinline__ uint64_t thread_sample() {
  return static_cast<uint64_t>(blockIdx.x) * kSamplesPerBlock + threadIdx.x;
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
  __shared__ ExchangeShared<P> shared;
  const uint32_t n = threadIdx.x;
  const uint32_t warp = n / 32;
  const uint32_t lane = n % 32;
  const uint32_t m = lane % P;
  if (n < P * P) shared.sign[n] = hadamard_sign(n / P, n % P);

  for (uint32_t first = 0; first < nbeam; first += kExchangeBeamsPerPass) {
    float re[kExchangeBeamsPerPass], im[kExchangeBeamsPerPass];
    const uint32_t count = form_pass_samples(in, thread_sample(), phasors, pass_re, first, nbeam, ndat, nant, re, im);
    for (uint32_t k = 0; k < kExchangeBeamsPerPass; ++k) {
      if (k >= count) continue;
      float exchanged_re = 0.0f;
      float exchanged_im = 0.0f;
      for (uint32_t q = 0; q < P; ++q) {
        const float factor = shared.sign[m * P + q];
        exchanged_re = exchanged_re + factor * __shfl_sync(kFullWarp, re[k], q, P);
        exchanged_im = exchanged_im + factor * __shfl_sync(kFullWarp, im[k], q, P);
      }
      const float power = warp_sum_down(detected_power(exchanged_re, exchanged_im), 16, P);
      if (lane < P) shared.partial[(k * kWarps + warp) * P + lane] = power;
    }
    __syncthreads();
    if (n < count * P) {
      const uint32_t k = n / P;
      float total = 0.0f;
      for (uint32_t w = 0; w < kWarps; ++w) total += shared.partial[(k * kWarps + w) * P + m];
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
  __shared__ PrototypeShared shared;
  const uint32_t warp = threadIdx.x / 32;
  const uint32_t lane = threadIdx.x % 32;
  for (uint32_t first = 0; first < nbeam; first += kTestBeamsPerPass) {
    float re[kTestBeamsPerPass], im[kTestBeamsPerPass];
    const uint32_t count = form_pass_samples(in, thread_sample(), phasors, pass_re, first, nbeam, ndat, nant, re, im);
    for (uint32_t k = 0; k < kTestBeamsPerPass; ++k) {
      if (k >= count) continue;
      const float power = warp_sum_down(detected_power(re[k], im[k]), 16, 1);
      if (lane == 0) shared.partial[k * kWarps + warp] = power;
    }
    __syncthreads();
    if (warp < count) {
      const float total = warp_sum_down(shared.partial[warp * kWarps + lane], 16, 1);
      if (lane == 0) keep_unwritten(total, out, (static_cast<uint64_t>(first) + warp) * gridDim.x + blockIdx.x);
    }
  }
}
RAVIX_REGISTER_KERNEL(ravix_cuda, tile_beams_kernel_1024_test, sizeof(PrototypeShared))

__global__ void __launch_bounds__(1024)
    tile_beams_kernel_1024_4pt(const uint16_t* in, float* out, const float* phasors, uint32_t nbeam, uint32_t ndat,
                               uint32_t nant) {
  exchange_tile_beams<4>(in, out, phasors, nbeam, ndat, nant);
}
RAVIX_REGISTER_KERNEL(ravix_cuda, tile_beams_kernel_1024_4pt, sizeof(ExchangeShared<4>))

__global__ void __launch_bounds__(1024)
    tile_beams_kernel_1024_8pt(const uint16_t* in, float* out, const float* phasors, uint32_t nbeam, uint32_t ndat,
                               uint32_t nant) {
  exchange_tile_beams<8>(in, out, phasors, nbeam, ndat, nant);
}
RAVIX_REGISTER_KERNEL(ravix_cuda, tile_beams_kernel_1024_8pt, sizeof(ExchangeShared<8>))
