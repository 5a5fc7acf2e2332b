// Printouts of frames and packets on standard error, and the packet dump.
#include "ravix_util.h"
#include "util/util_test_context.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Both printouts start with this heading. It is expected even when no row follows, but not when
// the input is refused as too short for a frame.
const std::string header = "chan\tant0imag ant0real ant1imag ant1real\n";

TEST(UtilBitString, EightBitsMostSignificantFirst) {
  char text[16];
  // The 1 fixes the digit order, since 0x5a reads the same from either end. The negative values
  // show the two's complement pattern: -1 has eight ones, -128 just the top bit.
  for (auto [value, bits] : {std::pair{0, "00000000"}, {1, "00000001"}, {-1, "11111111"}, {-128, "10000000"},
                             {127, "01111111"}, {0x5a, "01011010"}}) {
    char_to_bstring(text, value);
    EXPECT_STREQ(text, bits) << value;
  }
}

TEST(UtilPrintFrame, RowsOfFourBytesOfTheFirstFrameOnly) {
  const ravix_util_t ctx = test_context(2, 2);
  // A frame for this context is 2 * 2 * 2 = 8 bytes, printed as two rows of four. The nines lie
  // past it and must not appear.
  const int8_t buffer[] = {1, -1, 127, -128, 0, 2, 3, 4, 9, 9, 9, 9};
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ravix_print_pfbframe(buffer, sizeof buffer, &ctx), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            header + "0\t00000001 11111111 01111111 10000000\t1\t-1\t127\t-128\n" +
                "1\t00000000 00000010 00000011 00000100\t0\t2\t3\t4\n");
}

TEST(UtilPrintFrame, OneByteShortOfAFrameIsAnError) {
  const ravix_util_t ctx = test_context(2, 2);
  const int8_t buffer[8] = {};
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ravix_print_pfbframe(buffer, 7, &ctx), -1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "did not include enough bytes for a full frame\n");
}

TEST(UtilPrintFrame, FrameOfTwoBytesPrintsNoRowBeyondTheBuffer) {
  const ravix_util_t ctx = test_context(1, 1);
  const int8_t buffer[2] = {5, 6};
  ::testing::internal::CaptureStderr();
  // A row takes four bytes and this frame has two, so the heading stands alone, yet the call still
  // succeeds.
  EXPECT_EQ(ravix_print_pfbframe(buffer, 2, &ctx), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), header);
}

TEST(UtilPrintPacket, ComplexValuesInBothNotations) {
  // The ninth byte does not fill another row of four and is left out. In a row the first pair is
  // printed as (1 + -2j), the second as (3+i4j).
  const char packet[] = {1, -2, 3, 4, -128, 127, 0, -1, 7};
  ::testing::internal::CaptureStderr();
  print_packet(packet, sizeof packet);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            header + "0\t00000001 11111110 00000011 00000100\t(1 + -2j)\t(3+i4j)\n" +
                "1\t10000000 01111111 00000000 11111111\t(-128 + 127j)\t(0+i-1j)\n");
}

class UtilPacketDump : public ::testing::Test {
 protected:
  // The dump goes to a relative name, so the test moves into a fresh directory. The old one must
  // be read before chdir, because TearDown returns to it.
  void SetUp() override {
    char pattern[] = "/tmp/util_dump_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
  }
  void TearDown() override {
    EXPECT_EQ(chdir(previous), 0);
    // With an error code passed, neither call throws when the entry is absent or cannot be
    // changed.
    std::filesystem::permissions(dir / "packet.raw", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(dir, ec);
  }
  static std::string contents() {
    std::ifstream in("packet.raw", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::filesystem::path dir;
  char previous[4096];
  std::error_code ec;
};

TEST_F(UtilPacketDump, WritesReadOnlyFileAndTruncatesAnOldOne) {
  dump_packet("0123456789", 10);
  EXPECT_EQ(contents(), "0123456789");
  struct stat st;
  ASSERT_EQ(stat("packet.raw", &st), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 07777, 0440u);

  // The owner needs write permission again to replace the dump.
  ASSERT_EQ(chmod("packet.raw", 0640), 0);
  dump_packet("abc", 3);
  // Without truncation the file would still end in the old digits, as abc3456789.
  EXPECT_EQ(contents(), "abc");
  ASSERT_EQ(stat("packet.raw", &st), 0);
  // The mode set by chmod survives, so 0440 applies when the file is created and not when it is
  // reused.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(UtilPacketDump, UnopenableFileIsReported) {
  // A directory under that name makes opening for writing fail even for root, which missing
  // permissions would not.
  ASSERT_EQ(mkdir("packet.raw", 0755), 0);
  ::testing::internal::CaptureStderr();
  dump_packet("abc", 3);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "could not open packet.raw for writing: Is a directory\n");
}

}  // namespace
