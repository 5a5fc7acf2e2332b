// The corner turn under mpirun against a plain in-memory reference, for
// shapes where channels, beams and groups do not divide evenly among ranks.
#include <gtest/gtest.h>

#include <algorithm>

#include "cornerturn_harness.h"

namespace cornerturn_test {
namespace {

struct Shape {
  int ranks;
  int64_t channels, beams, groups, samples, chunk;  // chunk 0: no -c option
};

std::string name_of(const ::testing::TestParamInfo<Shape>& info) {
  const Shape& s = info.param;
  return std::to_string(s.ranks) + "ranks_" + std::to_string(s.channels) + "chan_" + std::to_string(s.beams) +
         "beams_" + std::to_string(s.groups) + "groups_" + std::to_string(s.samples) + "samp_chunk" +
         (s.chunk > 0 ? std::to_string(s.chunk) : "default");
}

// Beams floor(g * beams / groups) ... of every channel, beam slowest, then
// channel, sample fastest: written straight from the definition.
std::vector<float> reference_group(const Shape& s, int64_t group) {
  std::vector<float> out;
  for (int64_t b = group * s.beams / s.groups; b < (group + 1) * s.beams / s.groups; ++b)
    for (int64_t c = 0; c < s.channels; ++c)
      for (int64_t t = 0; t < s.samples; ++t) out.push_back(sample_value(c, b, t));
  return out;
}

void PrintTo(const Shape& s, std::ostream* os) { *os << name_of({s, 0}); }

class CornerturnReferenceTest : public ScratchDir, public ::testing::WithParamInterface<Shape> {};

TEST_P(CornerturnReferenceTest, GroupFilesHoldEveryChannelOfTheirBeams) {
  const Shape s = GetParam();
  std::vector<std::string> args{"-b", std::to_string(s.beams), "-g", std::to_string(s.groups)};
  if (s.chunk > 0) args.insert(args.end(), {"-c", std::to_string(s.chunk)});
  args.push_back("out");
  const std::vector<std::string> inputs = write_channel_files(dir_, s.channels, s.beams, s.samples);
  args.insert(args.end(), inputs.begin(), inputs.end());

  const LimitedRun run = run_cornerturn(s.ranks, args, dir_);
  ASSERT_EQ(run.status, 0) << run.err;

  std::vector<std::string> expected_entries = inputs;
  for (int64_t g = 0; g < s.groups; ++g) {
    SCOPED_TRACE("group " + std::to_string(g));
    expected_entries.push_back("out." + std::to_string(g));
    const GroupFile file = read_group_file(dir_ / ("out." + std::to_string(g)));
    EXPECT_EQ(file.data, reference_group(s, g));
    const int64_t first = g * s.beams / s.groups, end = (g + 1) * s.beams / s.groups;
    const std::map<std::string, std::string> own{
        {"BEAM_GROUP", std::to_string(g)},       {"NBEAM_GROUPS", std::to_string(s.groups)},
        {"NBEAM", std::to_string(end - first)}, {"BEAM_FIRST", std::to_string(first)},
        {"BEAM_LAST", std::to_string(end - 1)}, {"NBEAM_TOTAL", std::to_string(s.beams)},
        {"NCHAN", std::to_string(s.channels)},  {"CHAN_FIRST", "0"},
        {"CHAN_LAST", std::to_string(s.channels - 1)}, {"NSAMP", std::to_string(s.samples)},
        {"DATA_ORDER", "beam channel sample"},   {"DATA_TYPE", "float32"}};
    for (const auto& [key, value] : own) EXPECT_EQ(file.keys.count(key) ? file.keys.at(key) : "(none)", value) << key;
    // The input headers travel along: the shared line once, the others per
    // channel (with a single channel every line is shared).
    const auto count_lines = [&](const std::string& line) {
      return std::count(file.lines.begin(), file.lines.end(), line);
    };
    EXPECT_EQ(count_lines("INPUT TELESCOPE test array"), 1);
    for (int64_t c = 0; c < s.channels; ++c) {
      const std::string freq = "FREQ " + std::to_string(1400 + c);
      EXPECT_EQ(count_lines((s.channels == 1 ? "INPUT " : "INPUT_CHAN" + std::to_string(c) + " ") + freq), 1) << freq;
    }
    EXPECT_GT(file.header_nul_padding, 0u);
  }
  std::sort(expected_entries.begin(), expected_entries.end());
  EXPECT_EQ(directory_entries(dir_.string()), expected_entries) << "no temporary file is left";
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, CornerturnReferenceTest,
    ::testing::Values(Shape{1, 3, 4, 2, 5, 100},   // one rank, one chunk
                      Shape{2, 3, 5, 2, 7, 3},     // channels and beams odd, chunks with a remainder
                      Shape{3, 5, 7, 3, 11, 4},    // groups of 2, 2 and 3 beams
                      Shape{3, 7, 10, 4, 6, 6},    // chunk exactly the whole file
                      Shape{4, 3, 6, 4, 9, 2},     // more ranks than channels
                      Shape{4, 6, 5, 2, 8, 1},     // more ranks than groups, one sample at a time
                      Shape{4, 2, 9, 9, 4, 3},     // one beam per group, two ranks own no channel
                      Shape{3, 1, 3, 1, 5, 2},     // a single channel and a single group
                      Shape{2, 2, 3, 2, 0, 4},     // no samples: headers only
                      Shape{3, 4, 5, 2, 9, 0}),    // the default chunk
    name_of);

}  // namespace
}  // namespace cornerturn_test
