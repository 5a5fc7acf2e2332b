// The fuzz target's properties on hand-picked headers: every form, the
// all-zero and all-ones headers, and the wrap edges of each count field.
#include <gtest/gtest.h>

#include <string>

#include "header_examples.h"
#include "header_stability.h"

namespace ravix_test {
namespace {

// The name serves as the test name suffix, so it is limited to letters, digits and underscores.
struct Case {
  const char* name;
  HeaderBytes bytes;
};

class HeaderStability : public testing::TestWithParam<Case> {};

TEST_P(HeaderStability, EveryDecoderReadsConsistently) {
  EXPECT_EQ(header_stability_fault(GetParam().bytes.data()), "");
}

// Byte 0 is not the marker, yet channel field 0xFF decodes to 0 channels, so re-encoding moves
// this header to the single-channel form.
constexpr HeaderBytes kAllOnes = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                  0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The marker case has channel field 0x55, or 86 channels, and changes form the other way. The last
// case ends its prefix with 0xB2, which masks to 0x32, so it must also come back byte for byte.
INSTANTIATE_TEST_SUITE_P(
    Headers, HeaderStability,
    testing::Values(
        Case{"v2_example", kExampleV2}, Case{"v1_example", kExampleV1},
        Case{"single_channel_example", kExampleSingleChannel}, Case{"all_zeros", HeaderBytes{}},
        Case{"all_ones", kAllOnes},
        Case{"marker_with_multi_channel_count", {0x12, 0x00, 0x00, 0x00, 0x00, 0x05, 0x50, 0x00, 0, 0, 0, 0, 0, 0, 0, 1}},
        Case{"v2_start_channel_field_0x00", {0x01, 0x2F, 0xFF, 0xFF, 0xFF, 0x00, 0x0F, 0xFF, 0, 0, 0, 0, 0, 0, 0, 2}},
        Case{"v2_start_channel_field_0xFF", {0x01, 0x20, 0x00, 0x00, 0x00, 0x0F, 0xF0, 0x00, 0, 0, 0, 0, 0, 0, 0, 3}},
        Case{"single_channel_nsamp_field_0xFFFF",
             {0x12, 0x34, 0x5F, 0xFF, 0xF0, 0x0F, 0xF0, 0xB2, 0xFF, 0, 0, 0, 0, 0, 0, 0}}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ravix_test
