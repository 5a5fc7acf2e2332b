// The three-line diagnostic printout of a decoded header.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "header_examples.h"

namespace ravix_test {
namespace {

// The header is printed to stderr, so the capture must start before the call and be collected
// after it.
std::string printout(const ravix_header_t& h) {
  testing::internal::CaptureStderr();
  ravix_print_header(&h);
  return testing::internal::GetCapturedStderr();
}

// 4886718345 is 0x123456789 in decimal. The exact match also shows that flags, word_b and count_c
// are not printed.
TEST(HeaderPrint, PrintsShapeIdentifiersAndSeqOnThreeLines) {
  ravix_header_t h = example_record();
  h.nsamp = 4096;
  EXPECT_EQ(printout(h),
            "nsamp=4096\n"
            "nbit=8 nant=2 nchan=40 nframe=16\n"
            "ant_id=5 ant_id2=3 seq=4886718345\n");
}

// A signed conversion would print either maximum as -1.
TEST(HeaderPrint, PrintsFullWidthUnsignedValues) {
  ravix_header_t h{};
  h.nsamp = UINT32_MAX;
  h.nchan = 256;
  h.seq = UINT64_MAX;
  EXPECT_EQ(printout(h),
            "nsamp=4294967295\n"
            "nbit=0 nant=0 nchan=256 nframe=0\n"
            "ant_id=0 ant_id2=0 seq=18446744073709551615\n");
}

}  // namespace
}  // namespace ravix_test
