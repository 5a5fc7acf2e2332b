// The observation's metadata as the command line sets it over a header's
// or the synthetic defaults: each option replaces its own value, the band
// keeps its centre unless moved, a sideband flips the channel order, and
// values that cannot be are refused before anything runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options.h"

namespace {

using namespace pipeline;
using ::testing::HasSubstr;

// Builds a main-style argument vector. `args` is a copy, so the program name can be put in front
// and the strings handed out as writable char pointers that live until the call returns.
std::optional<Options> parse(std::vector<std::string> args, int &status) {
  args.insert(args.begin(), "ravix_pipeline");
  std::vector<char *> argv;
  // Pointers are taken only after the insertion above, which may move the strings and would leave
  // earlier pointers dangling.
  for (std::string &a : args) argv.push_back(a.data());
  // argv[argc] is null, as for main; the count passed on leaves this entry out.
  argv.push_back(nullptr);
  return parse_options(static_cast<int>(args.size()), argv.data(), status);
}

// Parses `args` and applies them over the synthetic defaults for `nchan` channels. A refused
// command line fails the test but still returns empty metadata, so the optional is not
// dereferenced when it holds nothing.
ObservationMetadata metadata_of(const std::vector<std::string> &args, uint32_t nchan = 4) {
  int status = -1;
  const std::optional<Options> o = parse(args, status);
  EXPECT_TRUE(o.has_value());
  return o ? o->metadata.applied_to(synthetic_metadata(nchan), nchan) : ObservationMetadata{};
}

// Compared with EXPECT_EQ, not a tolerance: without options the values must come through bit for
// bit, not recomputed with rounding.
TEST(MetadataOptions, NoneLeaveTheDefaultsExactly) {
  const ObservationMetadata d = synthetic_metadata(32);
  const ObservationMetadata m = metadata_of({}, 32);
  EXPECT_EQ(m.channel0_mhz, 1200.0);
  EXPECT_EQ(m.channel_bw_mhz, d.channel_bw_mhz);
  EXPECT_EQ(m.tsamp_s, d.tsamp_s);
  EXPECT_EQ(m.start_mjd, 60676.0);
  EXPECT_EQ(m.source_name, "RAVIX_SYNTH_SRC");
  EXPECT_EQ(m.origin, "the synthetic defaults");
}

TEST(MetadataOptions, FrequencyMovesTheBandCentreAndKeepsItsWidth) {
  const ObservationMetadata d = synthetic_metadata(4);
  const ObservationMetadata m = metadata_of({"--freq", "400"});
  EXPECT_DOUBLE_EQ(m.band_centre_mhz(4), 400.0);
  EXPECT_EQ(m.channel_bw_mhz, d.channel_bw_mhz);
  // Four channel centres lie 0 to 3 widths above channel 0, so their middle is 1.5 widths up.
  EXPECT_DOUBLE_EQ(m.channel0_mhz, 400.0 - 1.5 * d.channel_bw_mhz);
  EXPECT_EQ(m.tsamp_s, d.tsamp_s);
  EXPECT_EQ(m.origin, "the synthetic defaults, with the options --freq");
}

// The width's sign carries the channel order: negating it while holding the centre moves channel 0
// from the bottom of the band to the top.
TEST(MetadataOptions, LowerSidebandPutsChannelZeroAtTheTop) {
  const ObservationMetadata d = synthetic_metadata(4);
  const ObservationMetadata m = metadata_of({"--sideband", "lower"});
  EXPECT_EQ(m.channel_bw_mhz, -d.channel_bw_mhz);
  EXPECT_DOUBLE_EQ(m.band_centre_mhz(4), d.band_centre_mhz(4));
  EXPECT_GT(m.channel_centre_mhz(0), m.channel_centre_mhz(3));
  // A repeated option takes its last value.
  EXPECT_EQ(metadata_of({"--sideband", "lower", "--sideband", "upper"}).channel_bw_mhz, d.channel_bw_mhz);
}

TEST(MetadataOptions, ChannelWidthSetsTheSampleTimeUnlessGivenToo) {
  // The sample time is the inverse of the width: 1 / 2.5 MHz = 0.4 microseconds. --tsamp itself is
  // given in microseconds.
  EXPECT_DOUBLE_EQ(metadata_of({"--chan-bw", "2.5"}).tsamp_s, 0.4e-6);
  const ObservationMetadata m = metadata_of({"--chan-bw", "2.5", "--tsamp", "0.8"});
  EXPECT_EQ(m.channel_bw_mhz, 2.5);
  EXPECT_DOUBLE_EQ(m.tsamp_s, 0.8e-6);
}

TEST(MetadataOptions, StartSourceAndPosition) {
  const ObservationMetadata m =
      metadata_of({"--mjd", "59000.5", "--source", "B0329+54", "--ra", "03:32:59.37", "--dec", "+54:34:43.6"});
  EXPECT_EQ(m.start_mjd, 59000.5);
  EXPECT_EQ(m.source_name, "B0329+54");
  // Positions are packed as decimal digits, hours or degrees * 10000 + minutes * 100 + seconds: 3
  // * 10000 + 32 * 100 + 59.37 = 33259.37.
  EXPECT_DOUBLE_EQ(m.src_raj, 33259.37);
  EXPECT_DOUBLE_EQ(m.src_dej, 543443.6);
  // The minus sign has to survive zero degrees: -0 as an integer would lose it and give +3000.
  EXPECT_DOUBLE_EQ(metadata_of({"--dec", "-00:30:00"}).src_dej, -3000.0);
}

// Over a header: what the options do not name stays the header's.
TEST(MetadataOptions, OptionsReplaceOnlyTheirOwnHeaderValues) {
  ObservationMetadata header;
  header.channel0_mhz = 100.0;
  // A negative width, unlike the defaults, shows that leaving out --sideband does not reset the
  // channel order.
  header.channel_bw_mhz = -1.0;
  header.tsamp_s = 1e-6;
  header.start_mjd = 58000.0;
  header.source_name = "FROM_HEADER";
  header.origin = "the header of x.dada";
  int status = -1;
  const std::optional<Options> o = parse({"--source", "MINE"}, status);
  ASSERT_TRUE(o);
  const ObservationMetadata m = o->metadata.applied_to(header, 4);
  EXPECT_EQ(m.channel0_mhz, 100.0);
  EXPECT_EQ(m.channel_bw_mhz, -1.0);
  EXPECT_EQ(m.start_mjd, 58000.0);
  EXPECT_EQ(m.source_name, "MINE");
  EXPECT_EQ(m.origin, "the header of x.dada, with the options --source");
}

// Each parameter is an option followed by its bad value; the expected message is built from these
// two.
class BadMetadataOption : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(BadMetadataOption, IsRefusedWithStatusOne) {
  // Starts at a value other than 1, so the check below proves that parsing set it.
  int status = -1;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(parse(GetParam(), status));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1);
  EXPECT_THAT(err, HasSubstr("ERROR: invalid value '" + GetParam()[1] + "' for option " + GetParam()[0]));
}

// The positions probe one rule each: a right ascension one second past 24 hours, 60 minutes, a
// negative right ascension, a declination beyond 90 degrees, a missing seconds field and trailing
// text.
INSTANTIATE_TEST_SUITE_P(
    Values, BadMetadataOption,
    ::testing::Values(std::vector<std::string>{"--freq", "0"}, std::vector<std::string>{"--freq", "-5"},
                      std::vector<std::string>{"--chan-bw", "0"}, std::vector<std::string>{"--sideband", "both"},
                      std::vector<std::string>{"--tsamp", "x"}, std::vector<std::string>{"--mjd", "-1"},
                      std::vector<std::string>{"--source", "two words"}, std::vector<std::string>{"--ra", "24:00:01"},
                      std::vector<std::string>{"--ra", "12:60:00"}, std::vector<std::string>{"--ra", "-01:00:00"},
                      std::vector<std::string>{"--dec", "91:00:00"}, std::vector<std::string>{"--dec", "+10:00"},
                      std::vector<std::string>{"--dec", "10:00:00x"}));

TEST(MetadataOptions, BandBelowZeroIsRefused) {
  EXPECT_EQ(check_metadata(metadata_of({"--freq", "400"}), 4), "");
  // Each value is acceptable alone; together they put channel 0 at 10 - 1.5 * 10 = -5 MHz, so only
  // a check on the combined metadata can catch it.
  EXPECT_THAT(check_metadata(metadata_of({"--freq", "10", "--chan-bw", "10"}), 4), HasSubstr("above 0 MHz"));
}

// A layout file sets the antenna count unless -a does; a bad one is a
// command-line error naming its line.
TEST(LayoutOption, GivesTheAntennaCountAndRefusesABadFile) {
  const std::string path = testing::TempDir() + "layout_option.txt";
  std::FILE *f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("pointing 0.1\nantenna 0\nantenna 1\nantenna 2\n", f);
  std::fclose(f);
  int status = -1;
  std::optional<Options> o = parse({"--layout", path}, status);
  ASSERT_TRUE(o);
  EXPECT_EQ(o->size.nant, 3u);
  ASSERT_TRUE(o->layout);
  EXPECT_EQ(o->layout->pointing, 0.1);

  f = std::fopen(path.c_str(), "w");
  std::fputs("pointing 0.1\nantenna 0\nantenna zero\n", f);
  std::fclose(f);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(parse({"--layout", path}, status));
  // The whole of stderr is compared, so a second message would fail too.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: " + path + ":3: 'zero' is not a number\n");
  EXPECT_EQ(status, 1);
  std::remove(path.c_str());
}

}  // namespace
