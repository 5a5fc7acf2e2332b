// How the host execution layer shares the core among the threads of a block:
// threads that never wait run one after another on one reused stack while
// other threads of the block wait, and warp exchanges complete in one step.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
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

// Runs the pattern on one block and checks every thread's result.
void expect_stayers_counted(const LeavingCase& c, cudaStream_t stream) {
  std::vector<unsigned> expected(c.threads);
  unsigned stayers = 0;
  for (unsigned t = 0; t < c.threads; ++t) stayers += !leaves_early(t, c.threads, c.leaving);
  for (unsigned t = 0; t < c.threads; ++t) expected[t] = leaves_early(t, c.threads, c.leaving) ? 1000000 : stayers;
  gpu::DeviceArray<unsigned> stayed(1, 0), out(c.threads, 0);
  ASSERT_EQ(cudaSuccess, ravix_launch(local_arrays_survive, dim3(1), dim3(c.threads), 0, stream, int{c.leaving},
                                      stayed.get(), out.get()));
  ASSERT_EQ(cudaSuccess, cudaStreamSynchronize(stream));
  EXPECT_EQ(out.download(), expected) << c.name;
}

TEST_P(EarlyReturnTest, WaitingThreadsKeepTheirStacksAndCountOnlyStayers) {
  expect_stayers_counted(GetParam(), nullptr);
}

const LeavingCase kLeavingCases[] = {
    {"odd_threads", kOddThreads, 256},     {"first_half", kFirstHalf, 100},
    {"all_but_last", kAllButLast, 1024},   {"low_half_of_each_warp", kLowHalfOfEachWarp, 96},
    {"none", kNone, 1024},
};

// The contexts that ran the threads of one launch stay parked for the next
// launches, of other sizes and patterns, on the same host thread.
TEST(ParkedRunners, RunTheThreadsOfTheNextLaunches) {
  for (int round = 0; round < 2; ++round)
    for (const LeavingCase& c : kLeavingCases) expect_stayers_counted(c, nullptr);
}

// Mappings of the process that look like the stacks of a block's threads:
// writable, under a megabyte, with an inaccessible page right below. (Host
// threads' stacks are megabytes; the allocator's arenas have their reserve
// above them, and how many arenas there are depends on timing.)
size_t small_guarded_stacks() {
  std::ifstream maps("/proc/self/maps");
  size_t stacks = 0;
  unsigned long guard_end = 0;
  for (std::string line; std::getline(maps, line);) {
    std::istringstream fields(line);
    unsigned long begin = 0, end = 0;
    char dash = 0;
    std::string permissions;
    fields >> std::hex >> begin >> dash >> end >> permissions;
    if (permissions == "rw-p" && begin == guard_end && end - begin < (1ul << 20)) ++stacks;
    guard_end = permissions == "---p" && end - begin == 4096 ? end : 0;
  }
  return stacks;
}

// A host thread on a stream of its own: the blocks run on it or on the
// stream's worker, and both threads end with it. Every pattern leaves many
// threads waiting, each on a stack of its own.
void run_patterns_on_a_thread_of_its_own() {
  std::thread([] {
    gpu::Stream stream;
    for (const LeavingCase& c : kLeavingCases) expect_stayers_counted(c, stream.get());
  }).join();
}

// The parked contexts and their stacks belong to the thread that ran them and
// are unmapped when it ends, not kept for the life of the process.
TEST(ParkedRunners, AreUnmappedWhenTheirThreadEnds) {
  run_patterns_on_a_thread_of_its_own();  // the first threads may leave allocator arenas behind
  const size_t before = small_guarded_stacks();
  for (int i = 0; i < 3; ++i) run_patterns_on_a_thread_of_its_own();
  EXPECT_EQ(small_guarded_stacks(), before);
}

INSTANTIATE_TEST_SUITE_P(Patterns, EarlyReturnTest, ::testing::ValuesIn(kLeavingCases),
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
