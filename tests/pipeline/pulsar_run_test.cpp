// The synthetic pulsar through ravix_pipeline as a black box: the report's
// pulsar check and figures, and the profile plot as a person sees it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "png_reader.h"
#include "program_harness.h"

namespace {

// 262144 channel samples: the least observation in which the check asks
// for a detection on source.
const std::vector<std::string> kArgs = {"-q", "-a", "16", "-c", "32", "-n", "4096", "-b", "2"};

// The row of the report's table whose first cell is `first`.
std::string table_row(const std::string &report, const std::string &first) {
  std::istringstream in(report);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("| " + first + " |", 0) == 0) return line;
  return "";
}

// The S/N cell (third) of a row of the pulsar table.
double snr_of(const std::string &row) {
  std::istringstream in(row);
  std::string cell;
  for (int i = 0; i < 4; ++i) std::getline(in, cell, '|');
  return std::stod(cell);
}

bool is_blue(Rgb c) { return c.b > 200 && c.r < 120 && c.g < 120; }

// Rows (from the top) of the pixels of one colour in the plot's frame.
template <typename Colour>
std::vector<unsigned> rows_of(const PngImage &image, unsigned x0, unsigned x1, Colour colour) {
  std::vector<unsigned> rows;
  for (unsigned y = 80; y < image.height - 80; ++y)
    for (unsigned x = x0; x < x1; ++x)
      if (colour(image.at(x, y))) rows.push_back(y);
  return rows;
}

struct PulsarCase {
  const char *name;
  std::vector<std::string> extra;
  int status;
  const char *verdict;
};

class PulsarRun : public testing::TestWithParam<PulsarCase> {};

// With its pulsed power the pulsar is found on source and not off it; with
// none, the check fails the run.
TEST_P(PulsarRun, CheckFindsThePulsarOnSourceOnly) {
  const PulsarCase &c = GetParam();
  const std::string dir = fresh_directory(std::string("pulsar_") + c.name);
  std::vector<std::string> args = kArgs;
  args.insert(args.end(), {"-o", dir});
  args.insert(args.end(), c.extra.begin(), c.extra.end());
  const ProgramOutput run = run_pipeline(args);
  ASSERT_EQ(run.status, c.status) << run.err;
  const std::string report = read_whole_file(dir + "/report.md");
  EXPECT_EQ(table_row(report, "pulsar").rfind(std::string("| pulsar | ") + c.verdict, 0), 0u)
      << table_row(report, "pulsar");
  EXPECT_LT(snr_of(table_row(report, "tied, off source")), 8.0);
  if (c.status == 0) EXPECT_GE(snr_of(table_row(report, "tied, on source")), 20.0);
  else EXPECT_LT(snr_of(table_row(report, "tied, on source")), 8.0);
  std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Cases, PulsarRun,
                         testing::Values(PulsarCase{"pulsed", {}, 0, "PASS"},
                                         PulsarCase{"no_pulsed_power", {"-F", "0"}, 2, "FAIL"}),
                         [](const auto &info) { return std::string(info.param.name); });

// The default run folds every fan beam: the beam nearest the source (18 of
// the default sky, at 0.542 beside the source at 0.521) detects the pulsar
// clearly and the beams far from it do not; the check says so, and the
// plot of the loudest fan beam shows the pulse.
TEST(FanBeamPulsar, DetectedInTheSourcesBeamOnly) {
  const std::string dir = fresh_directory("pulsar_fan_default");
  const ProgramOutput run = run_pipeline({"-q", "-o", dir});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string report = read_whole_file(dir + "/report.md");
  EXPECT_EQ(table_row(report, "fan pulsar").rfind("| fan pulsar | PASS", 0), 0u) << table_row(report, "fan pulsar");
  const std::string source = table_row(report, "18 (source)");
  ASSERT_NE(source, "") << "no fan beam marked as the source's";
  // Cells: beam, direction, gain, S/N, peak phase.
  std::istringstream cells(source);
  std::string cell;
  for (int i = 0; i < 5; ++i) std::getline(cells, cell, '|');
  EXPECT_GE(std::stod(cell), 20.0);
  // Beams on the far side of the sky from the source (direction 0.521).
  for (const char *far : {"9", "10", "11", "12"}) {
    std::istringstream row(table_row(report, far));
    for (int i = 0; i < 5; ++i) std::getline(row, cell, '|');
    EXPECT_LT(std::stod(cell), 8.0) << "fan beam " << far;
  }
  // Its plot: the loudest fan beam's profile rises far above its baseline
  // at the pulse's phase.
  PngImage image;
  ASSERT_TRUE(read_png(dir + "/plots/fan_profile.png", image));
  std::vector<unsigned> red = rows_of(image, 80, 760, is_red);
  ASSERT_FALSE(red.empty());
  std::sort(red.begin(), red.end());
  EXPECT_GT(red[red.size() / 2] - red.front(), 250u) << "the pulse's height in pixels";
  const unsigned pulse_x = 80 + static_cast<unsigned>(0.53 * 680);
  const std::vector<unsigned> near_pulse = rows_of(image, pulse_x - 25, pulse_x + 25, is_red);
  EXPECT_EQ(*std::min_element(near_pulse.begin(), near_pulse.end()), red.front());
  std::filesystem::remove_all(dir);
}

// The plot: the on-source profile (red) rises far above its baseline at
// the pulse's phase, about 0.53 of a turn along the frame from 80 to 760
// pixels; the off-source profile (blue) stays on the baseline.
TEST(PulsarPlot, ShowsThePulseAboveTheBaselineOnSourceOnly) {
  const std::string dir = fresh_directory("pulsar_plot");
  std::vector<std::string> args = kArgs;
  args.insert(args.end(), {"-o", dir});
  ASSERT_EQ(run_pipeline(args).status, 0);
  PngImage image;
  ASSERT_TRUE(read_png(dir + "/plots/pulse_profile.png", image));
  ASSERT_EQ(image.width, 800u);
  const unsigned pulse_x = 80 + static_cast<unsigned>(0.53 * 680);
  std::vector<unsigned> red = rows_of(image, 80, 760, is_red);
  std::vector<unsigned> blue = rows_of(image, 80, 760, is_blue);
  ASSERT_FALSE(red.empty());
  ASSERT_FALSE(blue.empty());
  std::sort(red.begin(), red.end());
  std::sort(blue.begin(), blue.end());
  const unsigned baseline = red[red.size() / 2];
  const unsigned peak = red.front();
  EXPECT_GT(baseline - peak, 250u) << "the pulse's height in pixels";
  // The topmost red pixels lie at the pulse's phase.
  const std::vector<unsigned> near_pulse = rows_of(image, pulse_x - 25, pulse_x + 25, is_red);
  EXPECT_EQ(*std::min_element(near_pulse.begin(), near_pulse.end()), peak);
  // Off source: every blue pixel within a tenth of the pulse's height of the baseline.
  EXPECT_LT(baseline - blue.front(), (baseline - peak) / 10);
  std::filesystem::remove_all(dir);
}

}  // namespace
