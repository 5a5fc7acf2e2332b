// Warp shuffles and warp barriers of the host execution layer, with the lane
// rules of CUDA.
#include <gtest/gtest.h>

#include "device_array.h"
#include "gpu_compat.h"

namespace {

// Selects the shuffle call that shuffle_once makes. It travels through the launch as a plain int,
// which is why the kernel takes `form` as int and the test passes int{c.form}.
enum Form { kIndex, kUp, kDown, kXor };

// Lane l offers 100 + l; out[l] is what it receives.
__global__ void shuffle_once(int* out, int form, int arg, int width) {
  // The thread index runs over the whole block, so the second warp offers 132 to 163. A received
  // value therefore names both the lane and the warp it came from.
  int mine = 100 + static_cast<int>(threadIdx.x);
  int got = 0;
  switch (form) {
    case kIndex: got = __shfl_sync(0xffffffffu, mine, arg, width); break;
    case kUp: got = __shfl_up_sync(0xffffffffu, mine, static_cast<unsigned>(arg), width); break;
    case kDown: got = __shfl_down_sync(0xffffffffu, mine, static_cast<unsigned>(arg), width); break;
    case kXor: got = __shfl_xor_sync(0xffffffffu, mine, arg, width); break;
  }
  out[threadIdx.x] = got;
}
RAVIX_REGISTER_KERNEL(hostgpu_test, shuffle_once, 0)

struct ShuffleCase {
  const char* name;
  Form form;
  int arg;
  int width;
  // Only the lanes listed here are checked. Both numbers count within a warp, from 0 to 31.
  std::vector<std::pair<int, int>> lane_gets;  // (lane, source lane)
};

class ShuffleTest : public ::testing::TestWithParam<ShuffleCase> {};

TEST_P(ShuffleTest, LanesReceiveFromTheSourceLaneCudaDefines) {
  const ShuffleCase& c = GetParam();
  gpu::DeviceArray<int> out(64, 0);
  ASSERT_EQ(cudaSuccess, ravix_launch(shuffle_once, dim3(1), dim3(64), 0, nullptr, out.get(), int{c.form}, c.arg,
                                      c.width));
  ASSERT_EQ(cudaSuccess, cudaDeviceSynchronize());
  std::vector<int> got = out.download();
  for (auto [lane, source] : c.lane_gets) {
    EXPECT_EQ(got[lane], 100 + source) << "lane " << lane;
    // The same lane rule must hold in the second warp with its own values. A shuffle that read
    // across the warp boundary would return a number 32 too low here.
    EXPECT_EQ(got[32 + lane], 132 + source) << "lane " << lane << " of the second warp";
  }
}

// Sections are runs of `width` lanes. With index 3 and width 8, lane 31 lies in the section
// starting at 24 and reads lane 27; index 10 wraps to 2, so lane 30 reads 26. For xor 8 with width
// 8, lane 8 reads lane 0, but lane 0 would need lane 8 of a later section and keeps its own value.
INSTANTIATE_TEST_SUITE_P(
    Forms, ShuffleTest,
    ::testing::Values(
        ShuffleCase{"broadcast", kIndex, 5, 32, {{0, 5}, {5, 5}, {31, 5}}},
        ShuffleCase{"index_modulo_width", kIndex, 37, 32, {{0, 5}, {31, 5}}},
        ShuffleCase{"index_in_sections_of_8", kIndex, 3, 8, {{0, 3}, {7, 3}, {8, 11}, {31, 27}}},
        ShuffleCase{"index_modulo_section", kIndex, 10, 8, {{0, 2}, {9, 10}, {30, 26}}},
        ShuffleCase{"up_keeps_low_lanes", kUp, 3, 32, {{0, 0}, {2, 2}, {3, 0}, {31, 28}}},
        ShuffleCase{"up_within_sections", kUp, 1, 16, {{0, 0}, {1, 0}, {16, 16}, {17, 16}}},
        ShuffleCase{"down_keeps_high_lanes", kDown, 4, 32, {{0, 4}, {27, 31}, {28, 28}, {31, 31}}},
        ShuffleCase{"down_within_sections", kDown, 1, 4, {{0, 1}, {2, 3}, {3, 3}, {4, 5}, {7, 7}}},
        ShuffleCase{"down_by_16", kDown, 16, 32, {{0, 16}, {15, 31}, {16, 16}}},
        ShuffleCase{"xor_butterfly", kXor, 1, 32, {{0, 1}, {1, 0}, {30, 31}}},
        ShuffleCase{"xor_may_read_earlier_sections", kXor, 8, 8, {{8, 0}, {15, 7}}},
        ShuffleCase{"xor_never_later_sections", kXor, 8, 8, {{0, 0}, {7, 7}, {16, 16}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A tree sum over a half warp while the other half takes another path: the
// mask names only the lanes that take part.
__global__ void half_warp_sum(int* out) {
  int lane = static_cast<int>(threadIdx.x);
  if (lane < 16) {
    int v = lane;
    // After the steps 8, 4, 2 and 1, lane 0 holds the sum of all 16 lanes. A lane whose source
    // falls outside the 16 gets its own value back and doubles it: lane 15 ends at 15 * 16 = 240.
    // Only lane 0 is a meaningful total, and the test reads no other lane of this half.
    for (int d = 8; d > 0; d /= 2) v += __shfl_down_sync(0x0000ffffu, v, static_cast<unsigned>(d), 16);
    out[lane] = v;
  } else {
    __syncwarp(0xffff0000u);
    out[lane] = -1;
  }
}
RAVIX_REGISTER_KERNEL(hostgpu_test, half_warp_sum, 0)

TEST(Shuffle, MaskedHalfWarpReduction) {
  gpu::DeviceArray<int> out(32, 0);
  ASSERT_EQ(cudaSuccess, ravix_launch(half_warp_sum, dim3(1), dim3(32), 0, nullptr, out.get()));
  ASSERT_EQ(cudaSuccess, cudaDeviceSynchronize());
  std::vector<int> got = out.download();
  EXPECT_EQ(got[0], 120);  // 0 + 1 + ... + 15
  EXPECT_EQ(got[16], -1);
}

__global__ void shuffle_wide_values(double* out) {
  double mine = 0.5 + threadIdx.x;
  // Xor with 31 reverses the warp: lane 0 receives 31.5 from lane 31, and lane 31 receives 0.5.
  out[threadIdx.x] = __shfl_xor_sync(0xffffffffu, mine, 31);
}
RAVIX_REGISTER_KERNEL(hostgpu_test, shuffle_wide_values, 0)

TEST(Shuffle, MovesDoublesWhole) {
  gpu::DeviceArray<double> out(32, 0.0);
  ASSERT_EQ(cudaSuccess, ravix_launch(shuffle_wide_values, dim3(1), dim3(32), 0, nullptr, out.get()));
  ASSERT_EQ(cudaSuccess, cudaDeviceSynchronize());
  EXPECT_EQ(out.download()[0], 31.5);
  EXPECT_EQ(out.download()[31], 0.5);
}

}  // namespace
