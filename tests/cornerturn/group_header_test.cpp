// The header of a beam-group file: its size, what it says and the input
// header lines it carries.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "file_layout.h"
#include "group_header.h"

namespace ravix_cornerturn {
namespace {

// Text after the first NUL is padding and is dropped. With no NUL, find gives npos and substr
// keeps the whole string. getline adds no empty entry after a final newline, so lines.back() is
// the last written line.
std::vector<std::string> lines_of(const std::string& header) {
  std::vector<std::string> lines;
  std::istringstream in(header.substr(0, header.find('\0')));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool has_line(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Group 1 of 3 over 7 beams: it starts at floor(1 * 7 / 3) = 2 and ends before floor(2 * 7 / 3) =
// 4, hence beams 2 and 3. The 5 channels come from here and not from the number of input headers,
// which differs in both tests.
const GroupDescription kGroup{1, 3, 2, 2, 7, 5, 11};

TEST(GroupHeaderTest, SaysWhatTheFileHoldsAndCarriesInputLines) {
  const std::vector<std::string> inputs{"SOURCE B0329+54\nFREQ 1400\n   \nNBIT 32  \r\n",
                                        "SOURCE B0329+54\nNBIT 32\nFREQ 1401\n"};
  const std::string header = group_header(kGroup, inputs);
  ASSERT_EQ(header.size(), static_cast<size_t>(kHeaderBytes));
  EXPECT_EQ(header.back(), '\0');
  const std::vector<std::string> lines = lines_of(header);
  for (const char* own : {"BEAM_GROUP 1", "NBEAM_GROUPS 3", "NBEAM 2", "BEAM_FIRST 2", "BEAM_LAST 3",
                          "NBEAM_TOTAL 7", "NCHAN 5", "CHAN_FIRST 0", "CHAN_LAST 4", "NSAMP 11"})
    EXPECT_TRUE(has_line(lines, own)) << own;
  // Shared lines once (trailing blanks do not make lines differ), blank lines
  // dropped, the rest per channel.
  const std::vector<std::string> carried(lines.end() - 4, lines.end());
  // Order matters here: shared lines come first, then the per-channel ones, although FREQ stands
  // before NBIT in the first input.
  EXPECT_EQ(carried, (std::vector<std::string>{"INPUT SOURCE B0329+54", "INPUT NBIT 32", "INPUT_CHAN0 FREQ 1400",
                                               "INPUT_CHAN1 FREQ 1401"}));
}

TEST(GroupHeaderTest, LinesThatDoNotFitAreCountedNotCut) {
  std::vector<std::string> inputs;
  // Each line differs, so none is shared. As "INPUT_CHAN0 FREQ 1000" and so on they need about
  // 9500 bytes, and the test relies on that being more than the header holds.
  for (int c = 0; c < 400; ++c) inputs.push_back("FREQ " + std::to_string(1000 + c) + "\n");
  const std::string header = group_header(kGroup, inputs);
  ASSERT_EQ(header.size(), static_cast<size_t>(kHeaderBytes));
  const std::vector<std::string> lines = lines_of(header);
  ASSERT_TRUE(lines.back().starts_with("INPUT_LINES_OMITTED ")) << lines.back();
  // 20 is the length of "INPUT_LINES_OMITTED ", which the assertion above has made sure of.
  const int omitted = std::stoi(lines.back().substr(20));
  const auto carried = std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("INPUT_CHAN"); });
  EXPECT_EQ(carried + omitted, 400);
  // The last carried channel must be there in full, so what is left out is the tail: with 100
  // lines carried, this looks for "INPUT_CHAN99 FREQ 1099".
  EXPECT_TRUE(has_line(lines, "INPUT_CHAN" + std::to_string(carried - 1) + " FREQ " + std::to_string(1000 + carried - 1)));
  EXPECT_EQ(header.back(), '\0');
}

TEST(GroupHeaderTest, TextEndsAtTheFirstNul) {
  const char block[8] = {'A', ' ', '1', '\n', '\0', 'X', 'Y', 'Z'};
  EXPECT_EQ(header_text(block, 8), "A 1\n");
  // Without a NUL in the given length, the text ends at that length.
  EXPECT_EQ(header_text(block, 3), "A 1");
}

}  // namespace
}  // namespace ravix_cornerturn
