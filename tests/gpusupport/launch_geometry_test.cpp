// The launch geometry that the beamformer's and the calibration's launchers
// share: grid sizes rounded up, the split of a tile over a block, and the
// beams of each pass.
#include <gtest/gtest.h>

#include <cstdint>

#include "launch_geometry.h"

namespace {

TEST(BlocksFor, CoverTheCountWithNoBlockToSpare) {
  struct {
    uint64_t count, per_block, blocks;
  } const cases[] = {{0, 32, 0}, {1, 32, 1}, {32, 32, 1}, {33, 32, 2}, {65, 32, 3}, {1025, 1024, 2},
                     // no overflow where count + per_block - 1 would wrap
                     {UINT64_MAX, 2, UINT64_MAX / 2 + 1}};
  for (const auto& c : cases) EXPECT_EQ(blocks_for(c.count, c.per_block), c.blocks) << c.count << " / " << c.per_block;
}

struct SplitCase {
  uint64_t tile_words;
  uint32_t max_threads;
  uint32_t threads;
  uint64_t words_per_thread;
};

class TransposeSplit : public testing::TestWithParam<SplitCase> {};

TEST_P(TransposeSplit, ThreadsAndWordsPerThread) {
  const SplitCase& c = GetParam();
  const transpose_split split = transpose_split_for(c.tile_words, c.max_threads);
  EXPECT_EQ(split.threads, c.threads);
  EXPECT_EQ(split.words_per_thread, c.words_per_thread);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, TransposeSplit,
    testing::Values(SplitCase{32 * 40 * 16, 1024, 1024, 20},  // 40 channels x 16 antennas
                    SplitCase{32 * 5 * 3, 1024, 480, 1},      // 5 x 3: the whole tile
                    SplitCase{128 * 10, 1024, 640, 2},        // FT to TF, 10 channels
                    SplitCase{128 * 40, 1024, 1024, 5},       // FT to TF, 40 channels
                    SplitCase{32 * 40, 1024, 640, 2},         // halved once, whole warps
                    SplitCase{32 * 33, 1024, 352, 3},         // halving gives 528: 11 warps instead
                    SplitCase{128 * 33, 1024, 704, 6},        // FT to TF, 33 channels
                    SplitCase{128 * 189, 1024, 896, 27},      // FT to TF, 189 channels
                    SplitCase{32 * 2049, 1024, 96, 683},      // halving gives 1024, which does not divide
                    // a device with smaller blocks: its maximum, halving, and whole warps below it
                    SplitCase{32 * 64, 512, 512, 4}, SplitCase{32 * 20, 512, 320, 2},
                    SplitCase{32 * 17, 512, 32, 17},
                    // a maximum that is not whole warps: the warps below it
                    SplitCase{32 * 33, 1000, 352, 3}));

// The calibration's TS to ST transpose splits a tile of 32 samples of every
// antenna: the block is 32 d threads with d the largest divisor of nant that
// fits the device, unless the tile itself or the maximum fits as a whole.
TEST(TransposeSplit, AntennaTilesSplitIntoWarpsOfADivisorOfTheAntennas) {
  for (uint32_t max_threads : {256u, 1024u}) {
    for (uint32_t nant = 1; nant <= 300; ++nant) {
      const uint64_t tile_words = 32ull * nant;
      const transpose_split split = transpose_split_for(tile_words, max_threads);
      ASSERT_EQ(split.threads % 32, 0u) << nant;
      ASSERT_LE(split.threads, max_threads) << nant;
      ASSERT_EQ(split.threads * split.words_per_thread, tile_words) << nant;
      ASSERT_EQ(nant % (split.threads / 32), 0u) << nant;
    }
  }
}

TEST(TransposeSplit, EveryTileSplitsIntoWholeWarpsOfAtMost1024Threads) {
  for (uint64_t runs = 1; runs <= 4096; ++runs) {
    const transpose_split split = transpose_split_for(32 * runs, 1024);
    ASSERT_EQ(split.threads % 32, 0u) << runs;
    ASSERT_LE(split.threads, 1024u) << runs;
    ASSERT_EQ(split.threads * split.words_per_thread, 32 * runs) << runs;
  }
}

TEST(BeamsInPass, FullPassesThenTheRest) {
  struct {
    uint32_t first, nbeam, per_pass, beams;
  } const cases[] = {{0, 9, 4, 4}, {4, 9, 4, 4}, {8, 9, 4, 1}, {0, 3, 8, 3}, {8, 16, 8, 8},
                     {0, UINT32_MAX, 8, 8}, {UINT32_MAX - 1, UINT32_MAX, 8, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(beams_in_pass(c.first, c.nbeam, c.per_pass), c.beams) << c.first << " of " << c.nbeam;
  }
}

}  // namespace
