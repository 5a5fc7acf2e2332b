// The fan-beam kernels that no launcher uses, launched directly: each against
// the plain reference of the result it is documented to give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "device_array.h"
#include "tile_beams_data.h"
#include "tile_beams_family_kernels.h"
#include "tile_beams_reference.h"
#include "tile_beams_shapes.h"

namespace {

// Marks output elements that a kernel left alone. A detected power or amplitude, and a sum of
// them, cannot be negative, so -7 never collides with a computed value.
constexpr float kUnwritten = -7.0f;

// Shape of one launch. The number of samples is not part of it: a test multiplies nblocks by the
// block length of its kernel, so one list of shapes serves blocks of 64, 512 and 1024 samples.
struct FamilyShape {
  uint32_t nant;
  uint32_t nbeam;
  uint32_t nblocks;
};

void PrintTo(const FamilyShape& s, std::ostream* os) {
  *os << s.nant << " ant, " << s.nbeam << " beams, " << s.nblocks << " blocks";
}

// Random samples and phasors of one shape, on the host and the device.
struct FamilyData {
  // The initialisers run in the order the members are declared, so ndat has to stay ahead of
  // samples, and the host vectors ahead of the device arrays built from them. For 3 antennas, 9
  // beams and ndat 134 this makes 2 * 3 * 134 = 804 sample bytes and 2 * 9 * 3 = 54 phasor values.
  // The seeds depend on the shape alone, so a failing case repeats exactly.
  FamilyData(const FamilyShape& s, uint64_t ndat_)
      : ndat(ndat_),
        samples(random_codes(2 * s.nant * ndat, s.nant * 7 + s.nbeam)),
        phasors(random_floats(2 * s.nbeam * s.nant, -1.0f, 1.0f, s.nbeam + 3)),
        device_samples(samples),
        device_phasors(phasors) {}
  // The returned BeamInput refers to samples without copying them, so it must not outlive this
  // object.
  BeamInput input(uint32_t nant) const { return BeamInput{samples, ndat, nant}; }
  uint64_t ndat;
  std::vector<int8_t> samples;
  std::vector<float> phasors;
  gpu::DeviceArray<int8_t> device_samples;
  gpu::DeviceArray<float> device_phasors;
};

// Runs each test once per FamilyShape. The tests differ in kernel, word type and output size; Run
// holds the launch sequence they share.
class FamilyTest : public ::testing::TestWithParam<FamilyShape> {
 protected:
  // Launches in the kernel's own shape, waits and returns the output,
  // pre-filled with kUnwritten.
  template <class Kernel, class Input>
  std::vector<float> Run(Kernel kernel, const FanBeamShape& shape, const Input* in, size_t out_count,
                         const FamilyData& data, uint32_t nbeam, uint32_t nant) {
    gpu::DeviceArray<float> out(std::vector<float>(out_count, kUnwritten));
    // One block per integration, in a row along x. This has to be EXPECT, since the ASSERT macros
    // return without a value and Run returns a vector; after a failed launch the comparison in the
    // caller still takes place.
    EXPECT_EQ(ravix_launch(kernel, dim3(GetParam().nblocks), dim3(shape.threads), shape.shared_bytes(nant),
                           stream_.get(), in, out.get(), data.device_phasors.get(), nbeam,
                           static_cast<uint32_t>(data.ndat), nant),
              cudaSuccess);
    // A launch returns before the kernel has run, so the stream is drained before the output is
    // read.
    stream_.finish();
    return out.download();
  }
  // Views the sample bytes as the words a kernel takes: uint16_t is one real and imaginary pair,
  // uint32_t two successive samples. With uint32_t, ndat must be even, or the second antenna's row
  // would start in the middle of a word.
  template <class Word>
  static const Word* words(const FamilyData& data) {
    return reinterpret_cast<const Word*>(data.device_samples.get());
  }
  gpu::Stream stream_;
};

TEST_P(FamilyTest, SixtyFourSampleBlocksMatchReference) {
  const FamilyShape s = GetParam();
  // The 6 extra samples belong to no block and must not reach the output. They also make an
  // antenna's row longer than the blocks cover: with 2 blocks, rows are 134 samples apart, not
  // 128. The count stays even for the 32-bit words.
  const FamilyData data(s, 64 * s.nblocks + 6);
  const std::vector<float> out = Run(tile_beams_kernel_64_blk, kBlocks64Shape, words<uint32_t>(data),
                                     s.nbeam * s.nblocks, data, s.nbeam, s.nant);
  std::vector<float> expected(out.size(), kUnwritten);
  reference_tile_beams_64_blk(data.input(s.nant), data.phasors, s.nbeam, s.nblocks, expected);
  // Exact equality is intended, because the reference repeats the rounding and the order of
  // additions. An element the kernel failed to write would show as -7 against a sum that is zero
  // or more.
  EXPECT_EQ(out, expected);
}

TEST_P(FamilyTest, FiveTwelveSampleBlocksMatchReference) {
  const FamilyShape s = GetParam();
  const FamilyData data(s, 512 * s.nblocks);
  const std::vector<float> out = Run(tile_beams_kernel_512, kBlocks512Shape, words<uint16_t>(data),
                                     s.nbeam * s.nblocks, data, s.nbeam, s.nant);
  std::vector<float> expected(out.size(), kUnwritten);
  reference_tile_beams_512(data.input(s.nant), data.phasors, s.nbeam, s.nblocks, expected);
  EXPECT_EQ(out, expected);
}

// Passes of 4 beams: at most 5 beams (a full and a partial pass) keep the
// run short.
TEST_P(FamilyTest, HadamardExchangesMatchReference) {
  // The shapes with 6, 9 and 33 beams all become 5 here, and the one with a single beam stays at
  // 1.
  const FamilyShape s{GetParam().nant, std::min(GetParam().nbeam, 5u), GetParam().nblocks};
  const FamilyData data(s, 1024 * s.nblocks);
  for (uint32_t points : {4u, 8u}) {
    const auto kernel = points == 4 ? tile_beams_kernel_1024_4pt : tile_beams_kernel_1024_8pt;
    // A beam gives one value per Walsh-Hadamard output and block, so the buffer is points times
    // larger than in the tests above: 5 beams, 2 blocks and 8 points take 80 floats.
    const std::vector<float> out = Run(kernel, kExchangeShape, words<uint16_t>(data), s.nbeam * s.nblocks * points,
                                       data, s.nbeam, s.nant);
    std::vector<float> expected(out.size(), kUnwritten);
    reference_tile_beams_exchange(data.input(s.nant), data.phasors, s.nbeam, points, s.nblocks, expected);
    EXPECT_EQ(out, expected) << points << " points";
  }
}

// The timing prototypes integrate without writing anything.
TEST_P(FamilyTest, TimingPrototypesRunWithoutWriting) {
  const FamilyShape s = GetParam();
  const FamilyData data(s, 1024 * s.nblocks);
  // Serves as both the buffer size and the expected content: after the run the output must still
  // hold its fill value throughout.
  const std::vector<float> untouched(s.nbeam * s.nblocks, kUnwritten);
  EXPECT_EQ(Run(tile_beams_kernel_32_blk, kBlocks32PrototypeShape, words<uint32_t>(data), untouched.size(), data,
                s.nbeam, s.nant),
            untouched);
  EXPECT_EQ(Run(tile_beams_kernel_1024_test, kBlocks1024PrototypeShape, words<uint16_t>(data), untouched.size(),
                data, s.nbeam, s.nant),
            untouched);
}

// Beam counts below, at and above a pass; antenna counts beyond one warp.
INSTANTIATE_TEST_SUITE_P(Shapes, FamilyTest,
                         ::testing::Values(FamilyShape{1, 1, 1}, FamilyShape{3, 9, 2}, FamilyShape{5, 33, 1},
                                           FamilyShape{34, 6, 2}));

// A constant sample has all its power in the first Walsh-Hadamard output:
// |P|^2 per group, 1024 / P groups, so 1024 P per block.
TEST(HadamardExchange, ConstantSamplesFillTheFirstOutput) {
  // The null handle is the default stream, so there is nothing to create or destroy.
  cudaStream_t stream = nullptr;
  std::vector<int8_t> ones(2 * 1024);
  // Sets the real parts only. The imaginary parts keep the zero given by the vector, so the
  // samples are all 1 + 0i.
  for (size_t n = 0; n < ones.size(); n += 2) ones[n] = 1;
  gpu::DeviceArray<int8_t> in(ones);
  // One beam and one antenna with phasor 1 + 0i, which leaves the samples as they are.
  gpu::DeviceArray<float> phasors(std::vector<float>{1.0f, 0.0f});
  for (uint32_t points : {4u, 8u}) {
    gpu::DeviceArray<float> out(points);
    const auto kernel = points == 4 ? tile_beams_kernel_1024_4pt : tile_beams_kernel_1024_8pt;
    ASSERT_EQ(ravix_launch(kernel, dim3(1), dim3(kExchangeShape.threads), kExchangeShape.shared_bytes(1), stream,
                           reinterpret_cast<const uint16_t*>(in.get()), out.get(), phasors.get(), 1u, 1024u, 1u),
              cudaSuccess);
    ASSERT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
    std::vector<float> expected(points, 0.0f);
    // For 4 points, 256 groups of |4|^2 = 16 give 4096; for 8 points, 128 groups of 64 give 8192.
    // The other outputs add as many +1 as -1 terms and are exactly zero.
    expected[0] = 1024.0f * points;
    EXPECT_EQ(out.download(), expected);
  }
}

// Here ndat is given separately from block * nblocks, so that the last block can run past the
// input. block is both the number of threads in a block and the distance in samples between block
// starts.
struct PhasedShape {
  uint32_t nant;
  uint32_t nbeam;
  uint32_t block;
  uint32_t nblocks;
  uint64_t ndat;
};

class PhasedFamilyTest : public ::testing::TestWithParam<PhasedShape> {
 protected:
  gpu::Stream stream_;
};

// Sines and cosines come from each platform's single-precision library; a
// GPU's may differ from the host's in the last bits.
TEST_P(PhasedFamilyTest, MatchesReference) {
  const PhasedShape s = GetParam();
  const std::vector<int8_t> samples = random_codes(2 * s.nant * s.ndat, s.nant + s.block);
  // Both factors lie within 3 of zero, so the phase, their product, stays within 9 radians and
  // covers more than a full turn either way.
  const std::vector<float> beam_values = random_floats(s.nbeam, -3.0f, 3.0f, 1);
  const std::vector<float> antenna_values = random_floats(s.nant, -3.0f, 3.0f, 2);
  gpu::DeviceArray<int8_t> in(samples);
  gpu::DeviceArray<float> beams(beam_values);
  gpu::DeviceArray<float> antennas(antenna_values);
  gpu::DeviceArray<float> out(std::vector<float>(s.nbeam * s.nblocks, kUnwritten));
  // Shared memory is two bytes per thread and antenna, for example 2 * 64 * 4 = 512 bytes for 64
  // threads and 4 antennas.
  ASSERT_EQ(ravix_launch(tile_beams_kernel, dim3(s.nblocks), dim3(s.block), 2 * s.block * s.nant, stream_.get(),
                          reinterpret_cast<const uint16_t*>(in.get()), out.get(), beams.get(), antennas.get(),
                          s.nbeam, s.ndat, s.nant),
            cudaSuccess);
  stream_.finish();
  std::vector<float> expected(s.nbeam * s.nblocks, kUnwritten);
  // With 70 beams and blocks of 64, beams 64 to 69 keep the fill value here, so the comparison
  // also checks that the kernel leaves them alone.
  reference_tile_beams_phased(BeamInput{samples, s.ndat, s.nant}, beam_values, antenna_values, s.nbeam, s.block,
                              s.nblocks, expected);
#ifdef RAVIX_REAL_CUDA
  const std::vector<float> actual = out.download();
  // The tolerance is relative, as the sums grow with the number of antennas. An unwritten element
  // expects -7 within 0.0007, which no computed amplitude can meet.
  for (size_t n = 0; n < expected.size(); ++n) EXPECT_NEAR(actual[n], expected[n], 1e-4f * std::fabs(expected[n]));
#else
  EXPECT_EQ(out.download(), expected);
#endif
}

// The last block reaching past ndat stages zeros; beams beyond the block
// size are not formed.
INSTANTIATE_TEST_SUITE_P(Shapes, PhasedFamilyTest,
                         ::testing::Values(PhasedShape{1, 1, 32, 1, 32}, PhasedShape{3, 40, 64, 3, 150},
                                           PhasedShape{4, 70, 64, 2, 128}, PhasedShape{2, 5, 1024, 1, 1024}));

}  // namespace
