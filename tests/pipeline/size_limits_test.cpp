// The sizes that ravix_pipeline accepts, and the launch groups that let the
// beamformer chain run them: each group the chain launches must run, and
// one channel or antenna more must be refused by the kernels' launchers
// (else the groups are smaller than they need be, or the limit is wrong).
#include <gtest/gtest.h>

#include <string>

#include "device_array.h"
#include "launch_groups.h"
#include "observation.h"
#include "observation_shape.h"
#include "ravix_cuda.h"
#include "ravix_udp.h"
#include "udp_packets.h"

namespace {

using namespace pipeline;

// Launches a transpose on one tile's worth of zeroed samples; true when it
// ran. A refused launch is expected here and cleared, not left to a later
// test.
template <typename Launch>
bool runs(uint64_t words, Launch launch) {
  gpu::Stream stream;
  gpu::DeviceArray<uint16_t> in(words), out(words);
  in.clear();
  const int launched = launch(stream.get(), in.get(), out.get(), in.bytes());
  const cudaError_t done = cudaStreamSynchronize(stream.get());
  (void)cudaGetLastError();
  return launched == cudaSuccess && done == cudaSuccess;
}

bool tfs_to_fst_runs(uint32_t nant, uint32_t nchan) {
  return runs(uint64_t{32} * nchan * nant, [&](cudaStream_t s, const void *in, void *out, uint64_t bytes) {
    return ravix_input_transpose_TFS_to_FST(s, in, out, bytes, nchan, nant);
  });
}

bool ft_to_tf_runs(uint32_t nchan) {
  return runs(uint64_t{128} * nchan, [&](cudaStream_t s, const void *in, void *out, uint64_t bytes) {
    return ravix_input_transpose_FT_to_TF(s, in, out, bytes, nchan);
  });
}

TEST(LaunchGroups, TfsToFstGroupRunsAndOneChannelMoreCannot) {
  for (uint32_t nant : {1u, 2u, 5u, 16u, 17u, 24u, 100u, 384u, 736u}) {
    SCOPED_TRACE("antennas " + std::to_string(nant));
    const uint32_t group = tfs_to_fst_channels(nant);
    ASSERT_GE(group, 1u);
    EXPECT_TRUE(tfs_to_fst_runs(nant, group));
    EXPECT_FALSE(tfs_to_fst_runs(nant, group + 1));
  }
}

TEST(LaunchGroups, FtToTfGroupRunsAndOneChannelMoreCannot) {
  EXPECT_TRUE(ft_to_tf_runs(kFtToTfChannels));
  EXPECT_FALSE(ft_to_tf_runs(kFtToTfChannels + 1));
}

TEST(LaunchGroups, RephaseTableHoldsAGroupOfScalesAndNoMore) {
  gpu::Stream stream;
  const std::vector<float> scales(kRephaseAntennas + 1, 1.0f);
  EXPECT_EQ(ravix_input_rephase_scales(stream.get(), scales.data(), sizeof(float) * kRephaseAntennas), cudaSuccess);
  EXPECT_NE(ravix_input_rephase_scales(stream.get(), scales.data(), sizeof(float) * scales.size()), cudaSuccess);
  (void)cudaStreamSynchronize(stream.get());
  (void)cudaGetLastError();
}

TEST(LaunchGroups, GroupsCoverEveryItemOnceInOrder) {
  for (uint32_t total : {1u, 15u, 16u, 17u, 189u, 190u, 500u}) {
    for (uint32_t per : {1u, 16u, 189u}) {
      uint32_t next = 0;
      for (const Group &g : groups_of(total, per)) {
        EXPECT_EQ(g.first, next);
        EXPECT_GE(g.count, 1u);
        EXPECT_LE(g.count, per);
        next += g.count;
      }
      EXPECT_EQ(next, total) << total << " in groups of " << per;
    }
  }
}

struct SizeCase {
  ObservationSize size;
  const char *refusal;  // a part of the reason; empty: accepted
};

class SizeCheck : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SizeCheck, AcceptsOrRefusesWithTheReason) {
  const std::string reason = check_size(GetParam().size);
  if (*GetParam().refusal == '\0') {
    EXPECT_EQ(reason, "");
  } else {
    EXPECT_NE(reason.find(GetParam().refusal), std::string::npos) << reason;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, SizeCheck,
    ::testing::Values(SizeCase{observation_shape(16, 32, 4096, 4), ""}, SizeCase{observation_shape(2, 255), ""},
                      SizeCase{observation_shape(15, 255), ""}, SizeCase{observation_shape(16, 240), ""},
                      SizeCase{observation_shape(16, 241), "1 to 240"}, SizeCase{observation_shape(64, 240), ""},
                      SizeCase{observation_shape(2, 256), "1 to 255"}, SizeCase{observation_shape(736, 1), ""},
                      SizeCase{observation_shape(737, 1), "antenna count must be 2 to 736"},
                      SizeCase{observation_shape(1, 1), "antenna count"},
                      SizeCase{observation_shape(4, 0), "channel count"},
                      SizeCase{observation_shape(4, 4, 3072), "multiple of 2048"},
                      SizeCase{observation_shape(4, 4, 2048, 257), "block count"},
                      SizeCase{observation_shape(16, 240, 65536, 40), "1 GiB of voltages"},
                      SizeCase{observation_shape(256, 64, 2048, 4), "correlator products"},
                      SizeCase{observation_shape(2, 255, 65536, 8), "fan-beam power kept for folding"}));

// Every channel count accepted travels: one time sample of a group in a
// packet, the count within the header's. (Large arrays are refused for
// their correlator products first, a limit of memory, not of channels.)
TEST(SizeCheck, LargestAcceptedChannelCountFitsAPacket) {
  for (uint32_t nant = 2; nant <= kMaxAntennas; nant += nant < 40 ? 1 : 37) {
    const ObservationSize s = observation_shape(nant, max_channels(nant));
    EXPECT_EQ(check_size(s).find("channel count"), std::string::npos) << nant;
    EXPECT_NE(check_size(observation_shape(nant, max_channels(nant) + 1)).find("channel count"), std::string::npos)
        << nant;
    const PacketLayout l = packet_layout(s);
    EXPECT_LE(RAVIX_HEADER_BYTES + l.payload_bytes, RAVIX_SOCK_BUFSZ) << nant;
    // The header must describe the packets: those of the first time range
    // (every group), packed and recognised.
    const PacketCodec codec(s, l);
    std::vector<uint8_t> packet(RAVIX_SOCK_BUFSZ);
    const std::vector<int8_t> first_frames(uint64_t{l.nframe} * 2 * s.nchan * s.nant, 1);
    for (uint64_t seq = 0; seq < l.groups; ++seq)
      EXPECT_EQ(codec.sequence_number(packet.data(), codec.pack(seq, first_frames, packet.data())), seq) << nant;
  }
}

}  // namespace
