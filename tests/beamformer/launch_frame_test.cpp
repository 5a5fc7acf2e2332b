// What every launcher of the reordering, rephasing and summing kernels shares:
// a buffer too small for one time sample of every signal gives an empty grid,
// whose launch error is returned with nothing enqueued, zero channel or
// antenna counts are refused before any division by them, and counts that a
// kernel takes as 32 bits are refused beyond them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "device_array.h"
#include "ravix_cuda.h"
#include "transpose_device_words.h"

namespace {

struct Buffers {
  uint16_t* in;
  uint16_t* out;
  const float2* phasors;
};

using Launch = int (*)(cudaStream_t, const Buffers&, uint64_t bytes, uint32_t nchan, uint32_t nant);

struct LauncherCase {
  const char* name;
  Launch launch;
  uint64_t bytes_for_no_block;  // with 2 channels and 3 antennas
};

const LauncherCase launchers[] = {
    {"TFS_to_FST",
     [](cudaStream_t s, const Buffers& b, uint64_t bytes, uint32_t nchan, uint32_t nant) {
       return ravix_input_transpose_TFS_to_FST(s, b.in, b.out, bytes, nchan, nant);
     },
     11},
    {"FST_to_STF",
     [](cudaStream_t s, const Buffers& b, uint64_t bytes, uint32_t nchan, uint32_t nant) {
       return ravix_input_transpose_FST_to_STF(s, b.in, b.out, bytes, nchan, nant);
     },
     11},
    {"FT_to_TF",
     [](cudaStream_t s, const Buffers& b, uint64_t bytes, uint32_t nchan, uint32_t nant) {
       return ravix_input_transpose_FT_to_TF(s, b.in, b.out, bytes, nchan * nant);
     },
     11},
    {"rephase",
     [](cudaStream_t s, const Buffers& b, uint64_t bytes, uint32_t nchan, uint32_t nant) {
       return ravix_input_rephase(s, b.in, b.phasors, bytes, nchan, nant);
     },
     11},
    {"rephase_TFS",
     [](cudaStream_t s, const Buffers& b, uint64_t bytes, uint32_t nchan, uint32_t nant) {
       return ravix_input_rephase_TFS(s, b.in, bytes, nchan, nant, 0);
     },
     1},
    {"sum_ant",
     [](cudaStream_t s, const Buffers& b, uint64_t bytes, uint32_t nchan, uint32_t nant) {
       return ravix_input_sum_ant(s, b.in, b.out, bytes, nchan, nant);
     },
     11},
};

class LaunchFrame : public testing::TestWithParam<LauncherCase> {
 protected:
  const std::vector<uint16_t> before_ = std::vector<uint16_t>(64, untouched_word);
  gpu::DeviceArray<uint16_t> in_{before_};
  gpu::DeviceArray<uint16_t> out_{before_};
  gpu::DeviceArray<uint16_t> phasors_{std::vector<uint16_t>(4 * 64)};
  gpu::Stream stream_;
  Buffers buffers() const { return {in_.get(), out_.get(), reinterpret_cast<const float2*>(phasors_.get())}; }
};

TEST_P(LaunchFrame, EmptyGridReturnsTheLaunchErrorAndWritesNothing) {
  const int status = GetParam().launch(stream_.get(), buffers(), GetParam().bytes_for_no_block, 2, 3);
  EXPECT_NE(status, cudaSuccess);
  EXPECT_EQ(cudaGetLastError(), status);
  EXPECT_EQ(stream_.synchronize(), cudaSuccess);
  EXPECT_EQ(in_.download(), before_);
  EXPECT_EQ(out_.download(), before_);
}

TEST_P(LaunchFrame, ZeroChannelsOrAntennasAreRefused) {
  EXPECT_EQ(GetParam().launch(stream_.get(), buffers(), in_.bytes(), 0, 3), cudaErrorInvalidValue);
  EXPECT_EQ(GetParam().launch(stream_.get(), buffers(), in_.bytes(), 2, 0), cudaErrorInvalidValue);
  EXPECT_EQ(stream_.synchronize(), cudaSuccess);
  EXPECT_EQ(in_.download(), before_);
  EXPECT_EQ(out_.download(), before_);
}

INSTANTIATE_TEST_SUITE_P(Launchers, LaunchFrame, testing::ValuesIn(launchers),
                         [](const testing::TestParamInfo<LauncherCase>& info) {
                           return std::string(info.param.name);
                         });

// The transposes count words in 32 bits (2^32 words of one signal group: an
// 8 GiB buffer), the rephase the samples of a channel (nant x ndat). With 2
// channels and 3 antennas, the first byte count beyond each.
struct WideCase {
  const char* name;
  Launch launch;
  uint64_t bytes;
};

const WideCase wide_launchers[] = {
    {"TFS_to_FST", launchers[0].launch, uint64_t{1} << 33},
    {"FST_to_STF", launchers[1].launch, uint64_t{1} << 33},
    {"rephase", launchers[3].launch, (uint64_t{1} << 34) + 8},
};

class WideCounts : public testing::TestWithParam<WideCase> {};

TEST_P(WideCounts, AreRefusedBeforeAnythingIsEnqueued) {
  const std::vector<uint16_t> before(64, untouched_word);
  gpu::DeviceArray<uint16_t> in(before);
  gpu::DeviceArray<uint16_t> out(before);
  gpu::DeviceArray<uint16_t> phasors(std::vector<uint16_t>(4 * 64));
  gpu::Stream stream;
  const Buffers buffers{in.get(), out.get(), reinterpret_cast<const float2*>(phasors.get())};
  EXPECT_EQ(GetParam().launch(stream.get(), buffers, GetParam().bytes, 2, 3), cudaErrorInvalidValue);
  EXPECT_EQ(stream.synchronize(), cudaSuccess);
  EXPECT_EQ(in.download(), before);
  EXPECT_EQ(out.download(), before);
}

INSTANTIATE_TEST_SUITE_P(Launchers, WideCounts, testing::ValuesIn(wide_launchers),
                         [](const testing::TestParamInfo<WideCase>& info) { return std::string(info.param.name); });

}  // namespace
