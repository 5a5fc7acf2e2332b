// The antenna layout file: a good file read as written, every bad file
// refused with the file's name, the line and what is wrong there; and the
// instrument it gives the beamformer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

#include "antenna_layout.h"
#include "instrument.h"
#include "observation_shape.h"

namespace {

using namespace pipeline;
using ::testing::HasSubstr;

// One text holds the forms a good file may use: comments on their own line or after a value, blank
// lines, indentation, a carriage return before the newline, and exponents. The pointing may stand
// between antennas, whose order is that of their lines.
TEST(AntennaLayout, ReadsAntennasInOrderAndThePointing) {
  const AntennaLayout l = parse_antenna_layout(
      "# a comment line\n\n  antenna 0   # first\nantenna -12.5\npointing -0.25\r\nantenna 3e1\n", "l.txt");
  EXPECT_EQ(l.positions_m, (std::vector<double>{0.0, -12.5, 30.0}));
  EXPECT_EQ(l.pointing, -0.25);
}

// `name` becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct BadLayout {
  const char *name;
  const char *text;
  const char *message;  // all of it, from the file's name on
};

void PrintTo(const BadLayout &c, std::ostream *os) { *os << c.name; }

class BadLayoutFile : public ::testing::TestWithParam<BadLayout> {};

// The whole message is compared, so a changed wording must be changed in the table too. An
// exception of another type is not caught here and fails the test.
TEST_P(BadLayoutFile, IsRefusedNamingFileAndLine) {
  try {
    parse_antenna_layout(GetParam().text, "bad.txt");
    FAIL() << "accepted";
  } catch (const std::runtime_error &e) {
    EXPECT_EQ(std::string(e.what()), GetParam().message);
  }
}

// Errors found while reading carry a line number; a missing pointing or too few antennas is known
// only at the end of the file, so those messages have none. The empty case lacks both and shows
// that the pointing is checked first. Antennas count from 0, so the second one is antenna 1, and
// positions are compared as numbers: 2 and 2.0 are the same place.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadLayoutFile,
    ::testing::Values(
        BadLayout{"unknown_statement", "pointing 0\nantena 1\n",
                  "bad.txt:2: unknown statement 'antena' (expected 'antenna' or 'pointing')"},
        BadLayout{"missing_value", "pointing 0\nantenna 0\nantenna\n", "bad.txt:3: 'antenna' needs a value"},
        BadLayout{"not_a_number", "pointing 0\nantenna 0\nantenna 1m\n", "bad.txt:3: '1m' is not a number"},
        BadLayout{"not_finite", "pointing 0\nantenna 0\nantenna inf\n", "bad.txt:3: 'inf' is not a number"},
        BadLayout{"two_values", "pointing 0\nantenna 0 1\n",
                  "bad.txt:2: unexpected '1' after the value of 'antenna'"},
        BadLayout{"same_position", "pointing 0\nantenna 2\nantenna 2.0\n",
                  "bad.txt:3: antenna 1 stands where an earlier one does"},
        BadLayout{"pointing_beyond_one", "pointing 1.5\nantenna 0\nantenna 1\n",
                  "bad.txt:1: the pointing is a direction cosine, -1 to 1"},
        BadLayout{"second_pointing", "antenna 0\npointing 0\nantenna 1\npointing 0.1\n",
                  "bad.txt:4: a second 'pointing' (the first on line 2)"},
        BadLayout{"no_pointing", "antenna 0\nantenna 1\n", "bad.txt: no 'pointing' line"},
        BadLayout{"one_antenna", "pointing 0\nantenna 0\n", "bad.txt: fewer than 2 antennas"},
        BadLayout{"empty", "# nothing\n", "bad.txt: no 'pointing' line"}),
    [](const ::testing::TestParamInfo<BadLayout> &info) { return info.param.name; });

// The inner catch checks the message and throws again, so that EXPECT_THROW still sees the
// exception. With the inner catch alone, a call that returned normally would pass.
TEST(AntennaLayout, AFileThatCannotBeReadIsNamed) {
  EXPECT_THROW(
      {
        try {
          read_antenna_layout("/nonexistent/layout.txt");
        } catch (const std::runtime_error &e) {
          EXPECT_THAT(e.what(), HasSubstr("/nonexistent/layout.txt: cannot be read"));
          throw;
        }
      },
      std::runtime_error);
}

// Positions in metres become wavelengths at channel 0; a channel's phase
// scales with its frequency, in either sideband.
TEST(InstrumentFromLayout, PhaseIsTheGeometricDelayAtEachChannelsFrequency) {
  // With a negative channel width the frequency falls as the channel number rises, from 150 MHz at
  // channel 0 to 142.5 MHz at channel 3.
  ObservationMetadata meta;
  meta.channel0_mhz = 150.0;
  meta.channel_bw_mhz = -2.5;  // lower sideband
  meta.tsamp_s = 0.4e-6;
  // The layout points at 0.3 while the phases below are asked for at 0.5: the expected value has
  // no 0.3 in it, so phase() must use only the direction it is given.
  const Instrument in = instrument_from_layout({{0.0, 2.0, -3.0}, 0.3}, "l.txt", meta, observation_shape(3, 4));
  EXPECT_EQ(in.pointing, 0.3);
  EXPECT_THAT(in.origin, HasSubstr("l.txt"));
  constexpr double c = 299792458.0;
  for (uint32_t a = 0; a < 3; ++a) {
    for (uint32_t f = 0; f < 4; ++f) {
      const double x = std::vector<double>{0.0, 2.0, -3.0}[a];
      const double hz = (150.0 - 2.5 * f) * 1e6;
      // For example, 2 m at 150 MHz is 1.0007 wavelengths, which at a direction cosine of 0.5
      // gives 3.1438 radians. The tolerance of 1e-12 leaves no room for a step in single
      // precision.
      EXPECT_NEAR(in.phase(a, f, 0.5), 2.0 * std::numbers::pi * x * hz / c * 0.5, 1e-12) << a << " " << f;
    }
  }
}

// Two positions against an observation of three antennas. The message names the layout file, as
// the parser's own errors do, but has no line number because no single line is at fault.
TEST(InstrumentFromLayout, RefusesAnotherAntennaCount) {
  ObservationMetadata meta;
  meta.channel0_mhz = 150.0;
  meta.channel_bw_mhz = 2.5;
  try {
    instrument_from_layout({{0.0, 1.0}, 0.0}, "l.txt", meta, observation_shape(3, 4));
    FAIL() << "accepted";
  } catch (const std::runtime_error &e) {
    EXPECT_EQ(std::string(e.what()), "l.txt: the layout has 2 antennas, the observation 3");
  }
}

}  // namespace
