// The three input transposes against plain index-formula reorderings,
// shared-memory limits and a round trip.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "device_array.h"
#include "ravix_cuda.h"
#include "transpose_device_words.h"
#include "transpose_reference.h"

namespace {

using Launcher = int (*)(cudaStream_t, const void*, void*, uint64_t, uint32_t, uint32_t);
using Reference = std::vector<uint16_t> (*)(const std::vector<uint16_t>&, uint32_t, uint32_t, uint64_t);

int launch_ft_to_tf(cudaStream_t stream, const void* in, void* out, uint64_t bytes, uint32_t nchan, uint32_t) {
  return ravix_input_transpose_FT_to_TF(stream, in, out, bytes, nchan);
}
std::vector<uint16_t> reference_ft_to_tf(const std::vector<uint16_t>& in, uint32_t nchan, uint32_t, uint64_t ndat) {
  return transpose_reference::ft_to_tf(in, nchan, ndat);
}

struct Transpose {
  const char* name;
  Launcher launch;
  Reference reference;
};
const Transpose tfs_to_fst{"TFS_to_FST", ravix_input_transpose_TFS_to_FST, transpose_reference::tfs_to_fst};
const Transpose tfs_to_fst_padded{"TFS_to_FST_padded", ravix_input_transpose_TFS_to_FST_padded,
                                  transpose_reference::tfs_to_fst};
const Transpose fst_to_stf{"FST_to_STF", ravix_input_transpose_FST_to_STF, transpose_reference::fst_to_stf};
const Transpose ft_to_tf{"FT_to_TF", launch_ft_to_tf, reference_ft_to_tf};

struct TransposeCase {
  Transpose transpose;
  uint32_t nchan;
  uint32_t nant;  // 1 for FT to TF
  uint64_t ndat;
  uint64_t extra_bytes;  // a remainder shorter than one time sample of every signal
};

std::string case_name(const testing::TestParamInfo<TransposeCase>& info) {
  const TransposeCase& c = info.param;
  return std::string(c.transpose.name) + "_" + std::to_string(c.nchan) + "ch_" + std::to_string(c.nant) + "ant_" +
         std::to_string(c.ndat) + "dat_" + std::to_string(c.extra_bytes) + "extra";
}

void PrintTo(const TransposeCase& c, std::ostream* os) { *os << case_name({c, 0}); }

class TransposeMatchesReference : public testing::TestWithParam<TransposeCase> {};

// The output words past nchan * nant * ndat (the remainder and a guard run)
// must keep what they held.
TEST_P(TransposeMatchesReference, BitExactAndNothingWrittenPastTheSamples) {
  const TransposeCase& c = GetParam();
  const uint64_t bytes = 2 * c.nchan * c.nant * c.ndat + c.extra_bytes;
  const std::vector<uint16_t> input = random_words((bytes + 1) / 2, c.nchan * 7919 + c.nant * 31 + c.ndat);
  const std::vector<uint16_t> output_before(input.size() + 64, untouched_word);
  gpu::DeviceArray<uint16_t> in(input);
  gpu::DeviceArray<uint16_t> out(output_before);
  gpu::Stream stream;

  ASSERT_EQ(c.transpose.launch(stream.get(), in.get(), out.get(), bytes, c.nchan, c.nant), cudaSuccess);
  ASSERT_EQ(stream.synchronize(), cudaSuccess);

  const std::vector<uint16_t> expected =
      written_then_untouched(c.transpose.reference(input, c.nchan, c.nant, c.ndat), output_before);
  EXPECT_EQ(out.download(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, TransposeMatchesReference,
    testing::Values(
        // TFS to FST: any ndat; 33 signals once split into 528 threads, now 352.
        TransposeCase{tfs_to_fst, 1, 1, 32, 0}, TransposeCase{tfs_to_fst, 5, 3, 100, 0},
        TransposeCase{tfs_to_fst, 40, 16, 40, 0}, TransposeCase{tfs_to_fst, 33, 1, 70, 0},
        TransposeCase{tfs_to_fst, 3, 11, 37, 5}, TransposeCase{tfs_to_fst, 2, 20, 64, 3},
        TransposeCase{tfs_to_fst, 7, 1, 95, 12}, TransposeCase{tfs_to_fst, 8, 4, 1, 0},
        // The padded tile: 0, 1, 2 and 3 words of padding a row.
        TransposeCase{tfs_to_fst_padded, 40, 16, 40, 0}, TransposeCase{tfs_to_fst_padded, 33, 1, 70, 0},
        TransposeCase{tfs_to_fst_padded, 7, 2, 50, 3}, TransposeCase{tfs_to_fst_padded, 5, 3, 100, 0},
        TransposeCase{tfs_to_fst_padded, 2, 20, 64, 3}, TransposeCase{tfs_to_fst_padded, 8, 4, 1, 0},
        // FST to STF: remainders of V words or more once added a block and
        // broke the row length; ndat need not be a multiple of 32. With 3 x 12
        // and 5 x 8 signals a warp's words run on from one antenna's output
        // into the next one's, which lies a whole row of the output further.
        TransposeCase{fst_to_stf, 5, 3, 64, 20}, TransposeCase{fst_to_stf, 2, 20, 64, 78},
        TransposeCase{fst_to_stf, 40, 16, 32, 0}, TransposeCase{fst_to_stf, 33, 1, 96, 0},
        TransposeCase{fst_to_stf, 3, 11, 100, 0}, TransposeCase{fst_to_stf, 1, 1, 33, 1},
        TransposeCase{fst_to_stf, 3, 12, 64, 0}, TransposeCase{fst_to_stf, 5, 8, 70, 6},
        // FT to TF: nchan 9 with odd ndat once lost its last sample; 33 and
        // 189 channels once split into partial warps.
        TransposeCase{ft_to_tf, 1, 1, 128, 0}, TransposeCase{ft_to_tf, 9, 1, 33, 0},
        TransposeCase{ft_to_tf, 9, 1, 1, 0}, TransposeCase{ft_to_tf, 10, 1, 300, 0},
        TransposeCase{ft_to_tf, 40, 1, 129, 6}, TransposeCase{ft_to_tf, 33, 1, 129, 0},
        TransposeCase{ft_to_tf, 189, 1, 5, 100}, TransposeCase{ft_to_tf, 8, 1, 1000, 1}),
    case_name);

// Tiles right at the per-block shared-memory limit run; one channel more is
// refused at launch with the runtime's error and nothing is written.
struct SharedLimitCase {
  Transpose transpose;
  uint32_t nant;
  uint64_t bytes_per_channel;  // shared-memory bytes of the tile per channel
};

class TransposeSharedLimit : public testing::TestWithParam<SharedLimitCase> {};

TEST_P(TransposeSharedLimit, LargestFittingTileRunsAndOneChannelMoreFails) {
  const SharedLimitCase& c = GetParam();
  cudaDeviceProp prop{};
  ASSERT_EQ(cudaGetDeviceProperties(&prop, 0), cudaSuccess);
  const uint32_t fitting = static_cast<uint32_t>(prop.sharedMemPerBlock / c.bytes_per_channel);
  gpu::Stream stream;
  for (uint32_t nchan : {fitting, fitting + 1}) {
    const uint64_t ndat = 32;
    const std::vector<uint16_t> input = random_words(nchan * c.nant * ndat, nchan);
    const std::vector<uint16_t> output_before(input.size(), untouched_word);
    gpu::DeviceArray<uint16_t> in(input);
    gpu::DeviceArray<uint16_t> out(output_before);
    const int status = c.transpose.launch(stream.get(), in.get(), out.get(), in.bytes(), nchan, c.nant);
    ASSERT_EQ(stream.synchronize(), cudaSuccess);
    if (nchan == fitting) {
      EXPECT_EQ(status, cudaSuccess);
      EXPECT_EQ(out.download(), c.transpose.reference(input, nchan, c.nant, ndat));
    } else {
      EXPECT_NE(status, cudaSuccess) << nchan << " channels";
      EXPECT_EQ(cudaGetLastError(), status);
      EXPECT_EQ(out.download(), output_before);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Limits, TransposeSharedLimit,
                         testing::Values(SharedLimitCase{tfs_to_fst, 16, 64 * 16},
                                         SharedLimitCase{fst_to_stf, 16, 2 * (32 * 16 + 2)},
                                         SharedLimitCase{ft_to_tf, 1, 260}),
                         [](const testing::TestParamInfo<SharedLimitCase>& info) {
                           return std::string(info.param.transpose.name);
                         });

// Word (t, f, s) of a TFS buffer holds its own TFS index; after TFS to FST and
// FST to STF it must sit at STF index (s * ndat + t) * nchan + f.
TEST(TransposeRoundTrip, TfsToFstToStfPlacesEverySample) {
  const uint32_t nchan = 5, nant = 3;
  const uint64_t ndat = 96;
  std::vector<uint16_t> tfs(nchan * nant * ndat);
  for (size_t n = 0; n < tfs.size(); ++n) tfs[n] = static_cast<uint16_t>(n);
  gpu::DeviceArray<uint16_t> in(tfs);
  gpu::DeviceArray<uint16_t> fst(std::vector<uint16_t>(tfs.size()));
  gpu::DeviceArray<uint16_t> stf(std::vector<uint16_t>(tfs.size()));
  gpu::Stream stream;

  ASSERT_EQ(ravix_input_transpose_TFS_to_FST(stream.get(), in.get(), fst.get(), in.bytes(), nchan, nant), 0);
  ASSERT_EQ(ravix_input_transpose_FST_to_STF(stream.get(), fst.get(), stf.get(), fst.bytes(), nchan, nant), 0);
  ASSERT_EQ(stream.synchronize(), cudaSuccess);

  const std::vector<uint16_t> result = stf.download();
  for (uint64_t t = 0; t < ndat; ++t)
    for (uint64_t f = 0; f < nchan; ++f)
      for (uint64_t s = 0; s < nant; ++s)
        ASSERT_EQ(result[(s * ndat + t) * nchan + f], (t * nchan + f) * nant + s) << t << " " << f << " " << s;
}

}  // namespace
