// The corner turn of the checker's data set (20 channel files of 44 beams and
// 3072 samples into two groups of 22 beams), listed by ravix_tefactestct:
// every line must show equal values.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

#include "cornerturn_harness.h"

namespace cornerturn_test {
namespace {

// The largest sample_value is 19 * 200000 + 43 * 4000 + 3071 = 3975071, below 2^24, so every value
// is exact in a float. 3072 is not a multiple of the 1000 passed with -c.
constexpr int64_t kChannels = 20, kBeams = 44, kSamples = 3072;

class CheckerDataSetTest : public ScratchDir, public ::testing::WithParamInterface<int> {};

TEST_P(CheckerDataSetTest, EveryListedLineHasEqualValues) {
  std::vector<std::string> args{"-b", "44", "-g", "2", "-c", "1000", "ct"};
  const std::vector<std::string> inputs = write_channel_files(dir_, kChannels, kBeams, kSamples);
  args.insert(args.end(), inputs.begin(), inputs.end());
  const LimitedRun turned = run_cornerturn(GetParam(), args, dir_);
  ASSERT_EQ(turned.status, 0) << turned.err;

  std::vector<std::string> checker_args{"ct.0", "ct.1"};
  checker_args.insert(checker_args.end(), inputs.begin(), inputs.end());
  const LimitedRun listed = run_limited(RAVIX_TEFACTESTCT, checker_args, dir_.string());
  // The listing itself goes to stderr, one line per value, so a failure message quotes only its
  // beginning.
  ASSERT_EQ(listed.status, 0) << listed.err.substr(0, 500);

  const std::string_view text = listed.err;
  const std::string_view listing_start = "comparing data\n";
  size_t at = text.find(listing_start);
  ASSERT_NE(at, std::string_view::npos);
  at += listing_start.size();
  int64_t lines = 0, unequal = 0, distinct_from_previous = 0;
  std::string_view previous_ct;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    const std::string_view line = text.substr(at, end - at);
    const size_t ct = line.find(" ct="), ch = line.find(" ch=");
    ASSERT_TRUE(ct != std::string_view::npos && ch != std::string_view::npos) << line;
    // Both markers are four characters long: in " ct=12 ch=12" they start at 0 and 6, which leaves
    // the two characters from 4 as the ct value. The values are compared as text, and the views
    // stay valid because listed.err outlives the loop.
    const std::string_view ct_value = line.substr(ct + 4, ch - ct - 4), ch_value = line.substr(ch + 4);
    // The increment runs only for unequal values, so every mismatch is counted but only the first
    // five are printed.
    if (ct_value != ch_value && unequal++ < 5) ADD_FAILURE() << line;
    distinct_from_previous += ct_value != previous_ct;
    previous_ct = ct_value;
    ++lines;
    at = end + 1;
  }
  EXPECT_EQ(lines, kBeams * kChannels * kSamples);
  EXPECT_EQ(unequal, 0);
  // Every value differs from the one before, so equal lines prove placement.
  EXPECT_EQ(distinct_from_previous, lines);
}

// With two groups, these rank counts cover fewer ranks than groups, as many, and more.
INSTANTIATE_TEST_SUITE_P(Ranks, CheckerDataSetTest, ::testing::Values(1, 2, 3, 4),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "ranks"; });

}  // namespace
}  // namespace cornerturn_test
