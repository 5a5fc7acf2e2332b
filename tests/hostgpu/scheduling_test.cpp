// How the host execution layer shares the core among the threads of a block:
// threads that never wait run one after another on one reused stack while
// other threads of the block wait, and warp exchanges complete in one step.
#include <gtest/gtest.h>

#include <vector>

#include "device_array.h"
#include "gpu_compat.h"

namespace {

enum Leaving { kOddThreads, kFirstHalf, kAllButLast, kLowHalfOfEachWarp, kNone };

__host__ __device__ bool leaves_early(unsigned t, unsigned n, int leaving) {
  switch (leaving) {
    case kOddThreads: return t % 2 == 1;
    case kFirstHalf: return t < n / 2;
    case kAllButLast: return t + 1 < n;
    case kLowHalfOfEachWarp: return t % 32 < 16;
    default: return false;
  }
}

// Every thread fills a stack array with its own pattern. Threads that leave
// early return at once; the others count themselves, wait at barriers and
// check that their array survived everything the block ran meanwhile.
__global__ void local_arrays_survive(int leaving, unsigned* stayed, unsigned* out) {
  unsigned t = threadIdx.x, n = blockDim.x;
  volatile unsigned local[512];
  for (unsigned i = 0; i < 512; ++i) local[i] = t * 7919u + i;
  if (leaves_early(t, n, leaving)) {
    out[t] = 1000000;
    return;
  }
  atomicAdd(stayed, 1u);
  __syncthreads();
  unsigned seen = *stayed;
  __syncthreads();
  unsigned damaged = 0;
  for (unsigned i = 0; i < 512; ++i) damaged += local[i] != t * 7919u + i;
  out[t] = seen + damaged * 1000;
}
RAVIX_REGISTER_KERNEL(hostgpu_test, local_arrays_survive, 0)

struct LeavingCase {
  const char* name;
  Leaving leaving;
  unsigned threads;
};

class EarlyReturnTest : public ::testing::TestWithParam<LeavingCase> {};

TEST_P(EarlyReturnTest, WaitingThreadsKeepTheirStacksAndCountOnlyStayers) {
  const LeavingCase& c = GetParam();
  std::vector<unsigned> expected(c.threads);
  unsigned stayers = 0;
  for (unsigned t = 0; t < c.threads; ++t) stayers += !leaves_early(t, c.threads, c.leaving);
  for (unsigned t = 0; t < c.threads; ++t) expected[t] = leaves_early(t, c.threads, c.leaving) ? 1000000 : stayers;
  gpu::DeviceArray<unsigned> stayed(1, 0), out(c.threads, 0);
  ASSERT_EQ(cudaSuccess, ravix_launch(local_arrays_survive, dim3(1), dim3(c.threads), 0, nullptr, int{c.leaving},
                                      stayed.get(), out.get()));
  ASSERT_EQ(cudaSuccess, cudaDeviceSynchronize());
  EXPECT_EQ(out.download(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, EarlyReturnTest,
    ::testing::Values(LeavingCase{"odd_threads", kOddThreads, 256}, LeavingCase{"first_half", kFirstHalf, 100},
                      LeavingCase{"all_but_last", kAllButLast, 1024},
                      LeavingCase{"low_half_of_each_warp", kLowHalfOfEachWarp, 96},
                      LeavingCase{"none", kNone, 1024}),
    [](const auto& info) { return std::string(info.param.name); });

// The low half-warp passes values round its 16 lanes many times while the
// high half swaps neighbours a few times: two groups of one warp exchanging
// independently, each lane offering its next value as soon as it has read
// the last one.
__global__ void exchange_chains(int rounds_low, int rounds_high, unsigned* out) {
  unsigned lane = threadIdx.x % 32;
  unsigned v = lane + 100 * (threadIdx.x / 32);
  if (lane < 16) {
    for (int r = 0; r < rounds_low; ++r) v = __shfl_sync(0x0000ffffu, v * 3 + lane, static_cast<int>(lane) + 1, 16);
  } else {
    for (int r = 0; r < rounds_high; ++r) v = __shfl_xor_sync(0xffff0000u, v + static_cast<unsigned>(r), 1);
  }
  out[threadIdx.x] = v;
}
RAVIX_REGISTER_KERNEL(hostgpu_test, exchange_chains, 0)

// The same chains computed lane by lane.
std::vector<unsigned> expected_chains(int rounds_low, int rounds_high, unsigned threads) {
  std::vector<unsigned> v(threads);
  for (unsigned t = 0; t < threads; ++t) v[t] = t % 32 + 100 * (t / 32);
  for (unsigned w = 0; w < threads / 32; ++w) {
    unsigned* lanes = &v[w * 32];
    for (int r = 0; r < rounds_low; ++r) {
      unsigned offered[16];
      for (unsigned l = 0; l < 16; ++l) offered[l] = lanes[l] * 3 + l;
      for (unsigned l = 0; l < 16; ++l) lanes[l] = offered[(l + 1) % 16];
    }
    for (int r = 0; r < rounds_high; ++r) {
      unsigned offered[32];
      for (unsigned l = 16; l < 32; ++l) offered[l] = lanes[l] + static_cast<unsigned>(r);
      for (unsigned l = 16; l < 32; ++l) lanes[l] = offered[l ^ 1];
    }
  }
  return v;
}

TEST(Exchange, IndependentGroupsOfAWarpChainManyExchanges) {
  unsigned threads = 128;
  gpu::DeviceArray<unsigned> out(threads, 0);
  ASSERT_EQ(cudaSuccess, ravix_launch(exchange_chains, dim3(1), dim3(threads), 0, nullptr, 40, 7, out.get()));
  ASSERT_EQ(cudaSuccess, cudaDeviceSynchronize());
  EXPECT_EQ(out.download(), expected_chains(40, 7, threads));
}

}  // namespace
