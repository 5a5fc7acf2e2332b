// The warp sum against the shuffle-down tree it stands for, written out with
// __shfl_down_sync: every lane of every warp must get the same bits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "device_array.h"
#include "gpu_compat.h"
#include "warp_sum_down.h"

namespace {

// Thread n sums in[n] both ways: the sum to sums[n], the written-out tree to
// trees[n]. A plain shuffle follows the sum in the same warp, so that a sum
// that left the warp in its own mode would spoil the shuffle after it.
__global__ void sum_both_ways(const float* in, float* sums, float* trees, int* after, unsigned first, unsigned last) {
  const unsigned n = blockIdx.x * blockDim.x + threadIdx.x;
  sums[n] = warp_sum_down(in[n], first, last);
  float tree = in[n];
  for (unsigned distance = first; distance >= last; distance /= 2) {
    tree += __shfl_down_sync(0xffffffffu, tree, distance);
  }
  trees[n] = tree;
  after[n] = __shfl_down_sync(0xffffffffu, static_cast<int>(n), 1);
}
RAVIX_REGISTER_KERNEL(gpusupport_test, sum_both_ways, 0)

uint32_t bits(float x) {
  uint32_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

struct Distances {
  unsigned first, last;
};

class WarpSumDown : public ::testing::TestWithParam<Distances> {};

TEST_P(WarpSumDown, EveryLaneGetsTheBitsOfTheShuffleTree) {
  const auto [first, last] = GetParam();
  constexpr unsigned kBlocks = 3, kThreads = 96;
  constexpr unsigned n = kBlocks * kThreads;
  // Magnitudes from 1e-6 to 1e6 of either sign, so that the order of the
  // additions shows in the bits, and a few signed zeros and infinities.
  std::mt19937 rng(first * 100 + last);
  std::uniform_real_distribution<float> exponent(-6.0f, 6.0f);
  std::vector<float> in(n);
  for (unsigned i = 0; i < n; ++i) in[i] = std::pow(10.0f, exponent(rng)) * (rng() % 2 ? 1.0f : -1.0f);
  in[40] = -0.0f;
  in[41] = -0.0f;
  in[200] = std::numeric_limits<float>::infinity();

  const gpu::DeviceArray<float> device_in(in);
  gpu::DeviceArray<float> sums(n, 0.0f), trees(n, 0.0f);
  gpu::DeviceArray<int> after(n, 0);
  ASSERT_EQ(cudaSuccess, ravix_launch(sum_both_ways, dim3(kBlocks), dim3(kThreads), 0, nullptr, device_in.get(),
                                      sums.get(), trees.get(), after.get(), first, last));
  ASSERT_EQ(cudaSuccess, cudaDeviceSynchronize());
  const std::vector<float> got = sums.download(), expected = trees.download();
  const std::vector<int> shuffled = after.download();
  for (unsigned i = 0; i < n; ++i) {
    EXPECT_EQ(bits(got[i]), bits(expected[i])) << "thread " << i << ": " << got[i] << " against " << expected[i];
    EXPECT_EQ(shuffled[i], static_cast<int>(i % 32 == 31 ? i : i + 1)) << "thread " << i;
  }
}

// Whole-warp sums, sums by residue (2 lanes), single steps, and a first
// distance of a whole warp, where every lane adds its own value.
INSTANTIATE_TEST_SUITE_P(Trees, WarpSumDown,
                         ::testing::Values(Distances{16, 1}, Distances{16, 2}, Distances{8, 1}, Distances{16, 16},
                                           Distances{4, 4}, Distances{1, 1}, Distances{32, 1}),
                         [](const auto& info) {
                           return "from" + std::to_string(info.param.first) + "to" + std::to_string(info.param.last);
                         });

}  // namespace
