// Spectral-kurtosis excision: the single pass and the two-stage variant.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "calibration_reference.h"
#include "device_array.h"
#include "gpu_test.h"
#include "ravix_calib_cuda.h"

// A test below asks for more device memory than exists: let the sanitizer's
// allocator answer with a failure, as the plain one does, instead of aborting.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

std::vector<float2> skzap(const std::vector<float2>& data, uint32_t nant, uint32_t M, float lower, float upper) {
  gpu::DeviceArray<float2> d(data);
  ravix_skzap(d.get(), d.bytes(), nant, M, lower, upper, nullptr);
  synchronize();
  return d.download();
}

// The scratch array is the caller's: these tests free it themselves.
struct Scratch {
  float2* ptr = nullptr;
  uint64_t bytes = 0;
  ~Scratch() { cudaFree(ptr); }
};

std::vector<float2> skzap2(const std::vector<float2>& data, uint32_t nant, uint32_t M, Scratch& scratch) {
  gpu::DeviceArray<float2> d(data);
  ravix_skzap2(d.get(), &scratch.ptr, &scratch.bytes, d.bytes(), nant, M, nullptr);
  synchronize();
  return d.download();
}

std::vector<float2> skzap2(const std::vector<float2>& data, uint32_t nant, uint32_t M) {
  Scratch scratch;
  return skzap2(data, nant, M, scratch);
}

bool all_zero(const std::vector<float2>& v, size_t first, size_t count) {
  for (size_t i = first; i < first + count; ++i) {
    if (v[i].x != 0.0f || v[i].y != 0.0f) return false;
  }
  return true;
}

std::vector<float2> spike_among_zeros(size_t count) {
  std::vector<float2> data(count, float2{0, 0});
  data[5] = float2{1, 0};
  return data;
}

TEST(SkZap, ZeroesAWindowOfEqualSamplesAndAWindowWithOneSpike) {
  // Equal samples: SK 0, below the lower limit. One spike: SK 65, above the upper.
  EXPECT_TRUE(all_zero(skzap(std::vector<float2>(64, float2{0.5f, 0.5f}), 1, 64, 0.5f, 2.0f), 0, 64));
  EXPECT_TRUE(all_zero(skzap(spike_among_zeros(64), 1, 64, 0.5f, 2.0f), 0, 64));
}

TEST(SkZap2, ZeroesAWindowOfEqualSamplesAndAWindowWithOneSpike) {
  EXPECT_TRUE(all_zero(skzap2(std::vector<float2>(64, float2{0.5f, 0.5f}), 1, 64), 0, 64));
  EXPECT_TRUE(all_zero(skzap2(spike_among_zeros(64), 1, 64), 0, 64));
}

// A window of zeros has no SK estimate and fails neither limit: its samples
// are not rewritten (negative zeros keep their sign bit).
TEST(SkExcision, LeavesAWindowOfZerosAlone) {
  const std::vector<float2> zeros(128, float2{-0.0f, -0.0f});
  for (const std::vector<float2>& got : {skzap(zeros, 1, 64, 0.5f, 2.0f), skzap2(zeros, 1, 64)}) {
    EXPECT_EQ(std::memcmp(got.data(), zeros.data(), zeros.size() * sizeof(float2)), 0);
  }
}

// Windows of 60 samples of power 1 and 4 of power 9: SK about 1.7 for one
// window (accepted up to 2.166) and for two (up to 1.763), but not for four
// windows together (up to 1.496).
std::vector<float2> mild_excess(size_t windows) {
  std::vector<float2> data(windows * 64, float2{1, 0});
  for (size_t w = 0; w < windows; ++w) {
    for (size_t i = 0; i < 4; ++i) data[w * 64 + 16 * i] = float2{3, 0};
  }
  return data;
}

TEST(SkZap2, SpreadsAFlagSeenOnlyOverSeveralWindowsToAllOfThem) {
  const std::vector<float2> four = mild_excess(4);
  EXPECT_TRUE(all_zero(skzap2(four, 1, 64), 0, four.size()));
  const std::vector<float2> two = mild_excess(2);
  EXPECT_TRUE(same_float2s(skzap2(two, 1, 64), two));
  EXPECT_TRUE(same_float2s(skzap(four, 1, 64, calib_ref::sk_lower_limit(6), calib_ref::sk_upper_limit(6)), four));
}

TEST(SkExcision, NeverTouchesTheTrailingSamplesOfAnAntenna) {
  // Two antennas of 64 + 10 samples; every window and the tails hold a spike.
  std::vector<float2> data(2 * 74, float2{0, 0});
  for (size_t i : {3, 67, 74 + 3, 74 + 67}) data[i] = float2{1, 1};
  for (const std::vector<float2>& got : {skzap(data, 2, 64, 0.5f, 2.0f), skzap2(data, 2, 64)}) {
    for (size_t a = 0; a < 2; ++a) {
      EXPECT_TRUE(all_zero(got, a * 74, 64));
      EXPECT_EQ(got[a * 74 + 67].x, 1.0f);
    }
  }
}

TEST(SkExcision, ChangesNothingWithFewerThanMSamples) {
  const std::vector<float2> data = spike_among_zeros(63);
  EXPECT_TRUE(same_float2s(skzap(data, 1, 64, 0.5f, 2.0f), data));
  Scratch scratch;
  EXPECT_TRUE(same_float2s(skzap2(data, 1, 64, scratch), data));
  EXPECT_EQ(scratch.ptr, nullptr);
  EXPECT_EQ(scratch.bytes, 0u);
}

// Gaussian noise with a few strong spikes, so that some windows pass and
// some fail, plus a tail shorter than a window.
std::vector<float2> noisy(uint32_t nant, uint32_t M, uint32_t windows, uint32_t seed) {
  const size_t ndat = size_t{M} * windows + 7;
  std::vector<float2> data = gaussian_float2s(ndat * nant, seed);
  for (size_t i = 0; i < data.size(); i += 3 * M + 5) data[i] = float2{40, -30};
  return data;
}

class SkWindowSizes : public ::testing::TestWithParam<uint32_t> {};

// A window larger than a block cannot be launched and changes nothing.
TEST_P(SkWindowSizes, SinglePassMatchesTheReferenceBitForBit) {
  const uint32_t M = GetParam();
  std::vector<float2> want = noisy(2, M, 6, M);
  const std::vector<float2> got = skzap(want, 2, M, 0.9f, 1.1f);
  if (M <= static_cast<uint32_t>(device_max_threads())) calib_ref::skzap(want, 2, want.size() / 2, M, 0.9f, 1.1f);
  EXPECT_TRUE(same_float2s(got, want));
}

TEST_P(SkWindowSizes, TwoStagesMatchTheReferenceBitForBit) {
  const uint32_t M = GetParam();
  std::vector<float2> want = noisy(2, M, 9, M + 1);
  const std::vector<float2> got = skzap2(want, 2, M);
  calib_ref::skzap2(want, 2, want.size() / 2, M);
  EXPECT_TRUE(same_float2s(got, want));
}

// From M = 7168 on, one pair of floats per sample of a window would exceed
// 48 KiB of shared memory; the sums keep one pair per thread of the block.
// The block's last 64 pairs are summed within its first warp: 5 leaves that
// warp short, 45 and 97 fold odd pairs there, 97 after a block-wide step.
INSTANTIATE_TEST_SUITE_P(M, SkWindowSizes,
                         ::testing::Values(5u, 32u, 45u, 64u, 97u, 100u, 256u, 1024u, 2048u, 7168u, 8192u));

// The mask tests the sums of this call only, never what an earlier call left
// in the scratch array: here sums of windows that all fail.
TEST(SkZap2, TestsTheSumsOfThisCallNotThoseLeftInTheScratchArray) {
  Scratch scratch;
  std::vector<float2> spikes(64 * 16, float2{0, 0});
  for (size_t w = 0; w < 16; ++w) spikes[64 * w] = float2{1, 0};
  EXPECT_TRUE(all_zero(skzap2(spikes, 1, 64, scratch), 0, spikes.size()));
  std::vector<float2> want = gaussian_float2s(8192 * 2, 23);
  const std::vector<float2> got = skzap2(want, 1, 8192, scratch);
  calib_ref::skzap2(want, 1, want.size(), 8192);
  EXPECT_TRUE(same_float2s(got, want));
}

struct ZeroCount {
  const char* name;
  uint32_t nant, M;
};

class SkZeroCounts : public ::testing::TestWithParam<ZeroCount> {};

// No antenna or an empty window: both variants return without work and the
// scratch array is neither allocated nor recorded.
TEST_P(SkZeroCounts, ChangeNothing) {
  const ZeroCount c = GetParam();
  const std::vector<float2> data = spike_among_zeros(128);
  gpu::DeviceArray<float2> d(data);
  ravix_skzap(d.get(), d.bytes(), c.nant, c.M, 0.5f, 2.0f, nullptr);
  Scratch scratch;
  ravix_skzap2(d.get(), &scratch.ptr, &scratch.bytes, d.bytes(), c.nant, c.M, nullptr);
  synchronize();
  EXPECT_TRUE(same_float2s(d.download(), data));
  EXPECT_EQ(scratch.ptr, nullptr);
  EXPECT_EQ(scratch.bytes, 0u);
}

INSTANTIATE_TEST_SUITE_P(Counts, SkZeroCounts,
                         ::testing::Values(ZeroCount{"no_antenna", 0, 64}, ZeroCount{"empty_window", 1, 0},
                                           ZeroCount{"neither", 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// 1000 windows of 256: sums in one block of 1000 threads; windows that would
// run past the last sum (4 sums from 998) are skipped, not read beyond the
// scratch array.
TEST(SkZap2, HandlesAThousandWindowsLikeTheReference) {
  std::vector<float2> want = noisy(1, 256, 1000, 5);
  want.resize(256 * 1000);
  const std::vector<float2> got = skzap2(want, 1, 256);
  calib_ref::skzap2(want, 1, want.size(), 256);
  EXPECT_TRUE(same_float2s(got, want));
}

TEST(SkZap2, GrowsTheScratchArrayOnlyForALargerCall) {
  Scratch scratch;
  const std::vector<float2> data = gaussian_float2s(64 * 8, 1);
#ifndef RAVIX_REAL_CUDA
  const ravix_host::MemoryCounters before = ravix_host::memory_counters();
#endif
  skzap2(data, 1, 64, scratch);
  const float2* first = scratch.ptr;
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(scratch.bytes, 8u * 8);
  const std::vector<float2> smaller(data.begin(), data.begin() + 64 * 5);
  skzap2(data, 1, 64, scratch);
  skzap2(smaller, 1, 64, scratch);
  EXPECT_EQ(scratch.ptr, first);
  EXPECT_EQ(scratch.bytes, 8u * 8);
#ifndef RAVIX_REAL_CUDA
  // Each call also allocates and frees its own data array (two each).
  ravix_host::MemoryCounters after = ravix_host::memory_counters();
  EXPECT_EQ(after.malloc_calls - before.malloc_calls, 3u + 1u);
  EXPECT_EQ(after.free_calls - before.free_calls, 3u);
#endif
  const std::vector<float2> larger = gaussian_float2s(64 * 12, 2);
  skzap2(larger, 1, 64, scratch);
  EXPECT_EQ(scratch.bytes, 8u * 12);
#ifndef RAVIX_REAL_CUDA
  const ravix_host::MemoryCounters last = ravix_host::memory_counters();
  EXPECT_EQ(last.malloc_calls - after.malloc_calls, 1u + 1u);
  EXPECT_EQ(last.free_calls - after.free_calls, 1u + 1u);
#endif
}

// An allocation that fails leaves no array and no recorded size, launches
// nothing, and the data is unchanged.
TEST(SkZap2, RecordsNoScratchArrayWhenTheAllocationFails) {
  const std::vector<float2> values = spike_among_zeros(64);
  gpu::DeviceArray<float2> data(values);
  Scratch scratch;
  ravix_skzap2(data.get(), &scratch.ptr, &scratch.bytes, uint64_t{1} << 62, 1, 2, nullptr);
  synchronize();
  EXPECT_EQ(scratch.ptr, nullptr);
  EXPECT_EQ(scratch.bytes, 0u);
  EXPECT_TRUE(same_float2s(data.download(), values));
  (void)cudaGetLastError(); /* the tests that follow start with no error pending */
}

}  // namespace
