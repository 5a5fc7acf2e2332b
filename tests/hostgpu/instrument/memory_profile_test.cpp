// The memory profile of the instrumented build on kernels whose answers are
// known from the hardware's rules: sectors of coalesced, strided and
// misaligned copies, bank conflicts of a shared transpose with and without
// padding and of a broadcast, distinct addresses of constant reads; each
// attributed to its source line.
#include <gtest/gtest.h>

#include <fstream>
#include <numeric>
#include <optional>

#include "device_array.h"
#include "instrument/memory_profile.h"
#include "instrument/memory_report.h"
#include "profile_kernels.h"
#include "ravix_calib_cuda.h"
#include "ravix_cuda.h"

namespace {

using ravix_host::instrument::AccessKind;
using ravix_host::instrument::InstructionProfile;
using ravix_host::instrument::KernelProfile;
using ravix_host::instrument::LineProfile;
using ravix_host::instrument::MemoryProfile;
using ravix_host::instrument::MemorySpace;

const std::string kKernelSource = "tests/hostgpu/instrument/profile_kernels.cu";

// The line of the kernel source whose comment holds `marker`.
unsigned line_of(const std::string& marker) {
  std::ifstream in(std::string(RAVIX_SOURCE_DIR) + "/" + kKernelSource);
  std::string text;
  for (unsigned n = 1; std::getline(in, text); ++n)
    if (text.find(marker) != std::string::npos) return n;
  ADD_FAILURE() << marker << " not found in " << kKernelSource;
  return 0;
}

// Runs `launch` (which returns its status) under a profile of its own and
// returns what the profile saw of `kernel`.
template <class Launch>
KernelProfile profile_of(const std::string& kernel, Launch&& launch) {
  MemoryProfile profile;
  EXPECT_EQ(cudaSuccess, launch());
  EXPECT_EQ(cudaSuccess, cudaDeviceSynchronize());
  for (const KernelProfile& k : profile.kernels())
    if (k.kernel == kernel) return k;
  ADD_FAILURE() << "no profile of " << kernel;
  return {};
}

// The accesses of one source line of the test kernels to `space`.
InstructionProfile at_line(const KernelProfile& k, const std::string& marker, MemorySpace space, AccessKind kind) {
  unsigned line = line_of(marker);
  std::optional<InstructionProfile> found;
  for (const LineProfile& l : ravix_host::instrument::lines_of(k, std::string(RAVIX_SOURCE_DIR) + "/"))
    if (l.where.file == kKernelSource && l.where.line == line && l.profile.space == space && l.profile.kind == kind) {
      EXPECT_FALSE(found) << "line " << line << " listed twice";
      found = l.profile;
    }
  EXPECT_TRUE(found) << "no " << ravix_host::instrument::space_name(space) << " access at " << kKernelSource << ":"
                     << line << " (" << marker << ")";
  return found.value_or(InstructionProfile{});
}

std::vector<float> ramp(size_t n) {
  std::vector<float> v(n);
  std::iota(v.begin(), v.end(), 0.0f);
  return v;
}

struct CopyCase {
  const char* name;
  unsigned stride, offset;
  unsigned sectors_per_warp;  // 32 lanes of 4 bytes need 4 at the least
  double bytes_moved_per_minimum;
};

class StridedCopy : public testing::TestWithParam<CopyCase> {};

TEST_P(StridedCopy, MovesTheSectorsItsAddressesSpan) {
  const CopyCase& c = GetParam();
  constexpr unsigned n = 256;  // 8 warps of 4 blocks
  gpu::DeviceArray<float> in(ramp(n * c.stride + c.offset)), out(n);
  KernelProfile k = profile_of("copy_strided", [&] { return launch_copy_strided(in.get(), out.get(), n, c.stride, c.offset); });

  InstructionProfile load = at_line(k, "profiled: strided load", MemorySpace::global, AccessKind::load);
  EXPECT_EQ(8u, load.warp_accesses);
  EXPECT_EQ(256u, load.lane_accesses);
  EXPECT_EQ(8u * c.sectors_per_warp, load.sectors);
  EXPECT_EQ(8u * 4, load.minimum_sectors);
  EXPECT_EQ(1u, k.launches);
  EXPECT_DOUBLE_EQ(c.bytes_moved_per_minimum,
                   static_cast<double>(k.global_bytes_moved) / static_cast<double>(k.global_bytes_minimum));
  std::vector<float> got = out.download();
  for (unsigned i = 0; i < n; ++i) ASSERT_EQ(static_cast<float>(i * c.stride + c.offset), got[i]) << i;
}

// Stride 2: every other word of 8 sectors (50 %); stride 32: a sector of its
// own for every lane; one word off: the 128 bytes straddle 5 sectors.
INSTANTIATE_TEST_SUITE_P(Copies, StridedCopy,
                         testing::Values(CopyCase{"coalesced", 1, 0, 4, 1.0}, CopyCase{"stride2", 2, 0, 8, 1.5},
                                         CopyCase{"stride32", 32, 0, 32, 4.5},
                                         CopyCase{"misaligned", 1, 1, 5, 1.125}),
                         [](const testing::TestParamInfo<CopyCase>& p) { return p.param.name; });

// A float2 is one 8-byte access of each lane, as on a GPU, not two 4-byte
// halves that would each touch every sector of the warp's 256 bytes.
TEST(WarpAccesses, AComplexValueIsOneEightByteAccess) {
  constexpr unsigned n = 128;
  std::vector<float2> host(n);
  for (unsigned i = 0; i < n; ++i) host[i] = float2{static_cast<float>(i), -static_cast<float>(i)};
  gpu::DeviceArray<float2> in(host), out(n);
  KernelProfile k = profile_of("scale_real_parts", [&] { return launch_scale_real_parts(in.get(), out.get(), n); });
  InstructionProfile load = at_line(k, "profiled: complex load", MemorySpace::global, AccessKind::load);
  EXPECT_EQ(4u, load.warp_accesses);
  EXPECT_EQ(128u, load.lane_accesses);
  EXPECT_EQ(4u * 8, load.sectors);
  EXPECT_EQ(load.minimum_sectors, load.sectors);
  EXPECT_EQ(k.global_bytes_minimum, k.global_bytes_moved);
  std::vector<float2> got = out.download();
  for (unsigned i = 0; i < n; ++i) ASSERT_EQ(2.0f * static_cast<float>(i), got[i].x) << i;
}

// Each iteration of a loop is a warp access of its own (the n-th run of the
// instruction by each lane), so a coalesced loop stays at 100 %.
TEST(WarpAccesses, EveryIterationOfALoopIsOneWarpAccess) {
  constexpr unsigned per_thread = 5, threads = 128;
  gpu::DeviceArray<float> in(ramp(threads * per_thread)), out(threads * per_thread);
  KernelProfile k = profile_of("copy_looped", [&] { return launch_copy_looped(in.get(), out.get(), per_thread); });
  // The compiler may unroll the loop into several instructions of each kind.
  InstructionProfile loads, stores;
  for (const InstructionProfile& p : k.instructions) {
    EXPECT_EQ(MemorySpace::global, p.space);
    (p.kind == AccessKind::load ? loads : stores).add(p);
  }
  for (const InstructionProfile& p : {loads, stores}) {
    EXPECT_EQ(4u * per_thread, p.warp_accesses);
    EXPECT_EQ(4u * per_thread * 32, p.lane_accesses);
    EXPECT_EQ(4u * per_thread * 4, p.sectors);
    EXPECT_EQ(p.minimum_sectors, p.sectors);
  }
  EXPECT_EQ(k.global_bytes_minimum, k.global_bytes_moved);
  EXPECT_EQ(ramp(threads * per_thread), out.download());
}

// A warp whose upper lanes do not run the load (i >= n) still makes one warp
// access of the lanes that do.
TEST(WarpAccesses, LanesOutsideTheBranchAreLeftOut) {
  constexpr unsigned n = 48;  // one full warp and one of 16 lanes
  gpu::DeviceArray<float> in(ramp(n)), out(n);
  KernelProfile k = profile_of("copy_strided", [&] { return launch_copy_strided(in.get(), out.get(), n, 1, 0); });
  InstructionProfile load = at_line(k, "profiled: strided load", MemorySpace::global, AccessKind::load);
  EXPECT_EQ(2u, load.warp_accesses);
  EXPECT_EQ(48u, load.lane_accesses);
  EXPECT_EQ(4u + 2u, load.sectors);
}

// The tile's columns are 32 words apart: all 32 lanes of the transposed read
// fall in one bank. One word of padding a row spreads them over all banks.
TEST(SharedMemory, TransposeConflictsThirtyTwoWayUnlessPadded) {
  gpu::DeviceArray<float> in(ramp(32 * 32)), out(32 * 32);
  for (bool padded : {false, true}) {
    SCOPED_TRACE(padded ? "padded" : "unpadded");
    KernelProfile k = profile_of(padded ? "transpose_padded" : "transpose_unpadded",
                                 [&] { return launch_transpose_tile(in.get(), out.get(), padded); });
    InstructionProfile store = at_line(k, "profiled: tile store", MemorySpace::shared, AccessKind::store);
    InstructionProfile load = at_line(k, "profiled: tile load", MemorySpace::shared, AccessKind::load);
    EXPECT_EQ(32u, store.warp_accesses);
    EXPECT_EQ(1u, store.worst_conflict_degree);
    EXPECT_EQ(32u, load.warp_accesses);
    EXPECT_EQ(padded ? 1u : 32u, load.worst_conflict_degree);
    EXPECT_EQ(padded ? 32u : 32u * 32, load.bank_passes);
    EXPECT_EQ(32u, load.minimum_bank_passes);
    std::vector<float> got = out.download();
    for (unsigned y = 0; y < 32; ++y)
      for (unsigned x = 0; x < 32; ++x) ASSERT_EQ(static_cast<float>(x * 32 + y), got[y * 32 + x]);
  }
}

// The beamformer's TFS to FST transpose at 8 channels x 16 antennas: 128
// signals a tile row, so the write phase's reads are 32-way; the padded tile
// reads without conflict and gives the same FST buffer.
TEST(SharedMemory, TfsToFstTileReadsConflictUnlessPadded) {
  constexpr uint32_t nchan = 8, nant = 16, ndat = 64;
  std::vector<int8_t> tfs(2 * nchan * nant * ndat);
  for (size_t i = 0; i < tfs.size(); ++i) tfs[i] = static_cast<int8_t>(i * 37 % 251);
  gpu::DeviceArray<int8_t> in(tfs), out(tfs.size());
  std::vector<int8_t> unpadded_result;
  for (bool padded : {false, true}) {
    SCOPED_TRACE(padded ? "padded" : "unpadded");
    auto launch = padded ? ravix_input_transpose_TFS_to_FST_padded : ravix_input_transpose_TFS_to_FST;
    KernelProfile k = profile_of("input_transpose_TFS_to_FST", [&] {
      return static_cast<cudaError_t>(launch(nullptr, in.get(), out.get(), in.bytes(), nchan, nant));
    });
    InstructionProfile reads, writes;
    for (const InstructionProfile& p : k.instructions)
      if (p.space == MemorySpace::shared) (p.kind == AccessKind::load ? reads : writes).add(p);
    EXPECT_EQ(padded ? 1u : 32u, reads.worst_conflict_degree);
    EXPECT_EQ(reads.warp_accesses * (padded ? 1 : 32), reads.bank_passes);
    EXPECT_EQ(1u, writes.worst_conflict_degree);
    EXPECT_EQ(k.global_bytes_minimum, k.global_bytes_moved);
    if (padded)
      EXPECT_EQ(unpadded_result, out.download());
    else
      unpadded_result = out.download();
  }
}

// The calibration chain's TFS to FTS transpose copies through a tile. At the
// pipeline's shape, and wherever a channel's run of the tile fills whole
// warps (channels grouped into padded rows of 1 to 16 antennas, a channel a
// row at 64), it moves every byte once in whole sectors and each tile access
// takes one pass. Where runs are cut at odd places, warps straddle them: a
// few more sectors (runs of 140 bytes at 70 antennas start off the sector
// grid) and, at 3 antennas, a warp reading the end of one channel's run and
// the start of the next meets up to 3 words in a bank. Copying one channel's
// antennas a thread, as it once did, moved 16 times its minimum at the
// pipeline's shape.
struct ChannelsApartCase {
  const char* name;
  uint32_t nchan, nant, ndat;
  // at most:
  double moved_per_minimum;
  uint64_t worst_conflict_degree;
  double passes_per_tile_access;
};

class ChannelsApartProfile : public testing::TestWithParam<ChannelsApartCase> {};

TEST_P(ChannelsApartProfile, MovesItsMinimumWithOnePassATileAccess) {
  const ChannelsApartCase c = GetParam();
  const size_t bytes = 2 * size_t{c.nchan} * c.nant * c.ndat;
  gpu::DeviceArray<uint8_t> in(bytes), out(bytes);
  KernelProfile k = profile_of("transpose_TFS_to_FTS_kernel", [&] {
    ravix_transpose_TFS_to_FTS(in.get(), out.get(), in.bytes(), c.nchan, c.nant, nullptr);
    return cudaGetLastError();
  });
  EXPECT_LE(static_cast<double>(k.global_bytes_moved),
            c.moved_per_minimum * static_cast<double>(k.global_bytes_minimum));
  for (const InstructionProfile& p : k.instructions) {
    if (p.space != MemorySpace::shared) continue;
    SCOPED_TRACE(p.kind == AccessKind::load ? "tile read" : "tile write");
    EXPECT_LE(p.worst_conflict_degree, c.worst_conflict_degree);
    EXPECT_LE(static_cast<double>(p.bank_passes), c.passes_per_tile_access * static_cast<double>(p.warp_accesses));
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, ChannelsApartProfile,
                         testing::Values(ChannelsApartCase{"pipeline", 32, 16, 4096, 1.0, 1, 1.0},
                                         ChannelsApartCase{"eight_antennas", 32, 8, 1024, 1.0, 1, 1.0},
                                         ChannelsApartCase{"one_antenna", 64, 1, 512, 1.0, 1, 1.0},
                                         ChannelsApartCase{"sixty_four_antennas", 4, 64, 256, 1.0, 1, 1.0},
                                         ChannelsApartCase{"cut_tiles", 40, 16, 100, 1.0, 1, 1.0},
                                         ChannelsApartCase{"three_antennas", 13, 3, 100, 1.2, 3, 1.1},
                                         ChannelsApartCase{"seventy_antennas", 3, 70, 70, 1.5, 1, 1.0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SharedMemory, LanesReadingOneWordDoNotConflict) {
  gpu::DeviceArray<float> out(64);
  KernelProfile k = profile_of("broadcast_shared", [&] { return launch_broadcast_shared(out.get()); });
  InstructionProfile load = at_line(k, "profiled: broadcast load", MemorySpace::shared, AccessKind::load);
  EXPECT_EQ(2u, load.warp_accesses);
  EXPECT_EQ(1u, load.worst_conflict_degree);
  EXPECT_EQ(2u, load.bank_passes);
  EXPECT_EQ(std::vector<float>(64, 1.5f), out.download());
}

TEST(ConstantMemory, CountsTheDistinctAddressesOfAWarp) {
  float values[32];
  std::iota(values, values + 32, 100.0f);
  gpu::DeviceArray<float> out(64);
  for (bool per_lane : {false, true}) {
    SCOPED_TRACE(per_lane ? "one address a lane" : "one address");
    KernelProfile k =
        profile_of("read_constant_table", [&] { return launch_read_constant_table(values, out.get(), per_lane); });
    InstructionProfile load = at_line(k, "profiled: constant load", MemorySpace::constant, AccessKind::load);
    EXPECT_EQ(2u, load.warp_accesses);
    EXPECT_EQ(per_lane ? 32u : 1u, load.worst_constant_addresses);
    EXPECT_EQ(per_lane ? 64u : 2u, load.constant_addresses);
  }
}

// What a person reads: the kernel's table names the source line and the
// figures, and the summary line the bytes against the minimum.
TEST(Report, TablesTheLinesAndSummarisesTheKernel) {
  constexpr unsigned n = 64;
  gpu::DeviceArray<float> in(ramp(2 * n)), out(n);
  KernelProfile k = profile_of("copy_strided", [&] { return launch_copy_strided(in.get(), out.get(), n, 2, 0); });
  std::string md = ravix_host::instrument::markdown_report({k}, std::string(RAVIX_SOURCE_DIR) + "/");
  std::string line = std::to_string(line_of("profiled: strided load"));
  EXPECT_NE(std::string::npos, md.find("#### copy_strided\n")) << md;
  EXPECT_NE(std::string::npos, md.find("| " + kKernelSource + ":" + line + " | global | load | 2 | 16 / 8 | 50.0 % |"))
      << md;
  EXPECT_NE(std::string::npos,
            md.find("**copy_strided** (profile_test, 1 launch): global memory 768 bytes moved against a minimum of "
                    "512 (1.50x), sector efficiency 66.7 %."))
      << md;
}

// Without a profile registered, launches are not followed and run as usual.
TEST(Report, KernelsRunUnobservedWithoutAProfile) {
  gpu::DeviceArray<float> in(ramp(64)), out(64);
  ASSERT_EQ(cudaSuccess, launch_copy_strided(in.get(), out.get(), 64, 1, 0));
  ASSERT_EQ(cudaSuccess, cudaDeviceSynchronize());
  MemoryProfile later;
  EXPECT_TRUE(later.kernels().empty());
  EXPECT_EQ(ramp(64), out.download());
}

}  // namespace
