// The buffers that hold whole product files: every byte of the size asked
// for is there and zero, and large buffers start on a huge-page boundary.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "whole_file_buffer.h"

namespace {

using ravix_tools::kHugePageBytes;
using ravix_tools::WholeFileBuffer;

class WholeFileBufferTest : public ::testing::TestWithParam<size_t> {};

TEST_P(WholeFileBufferTest, HoldsEveryByteZeroedAndAlignsLargeBuffers) {
  const size_t bytes = GetParam();
  WholeFileBuffer buffer(bytes);
  ASSERT_TRUE(buffer);
  unsigned char* data = buffer.as<unsigned char>();
  // The first and last byte of every small page, written after being read
  // as zero: a buffer shorter than asked for faults here.
  for (size_t at = 0; at < bytes; at += 4096) {
    const size_t last = std::min(bytes, at + 4096) - 1;
    ASSERT_EQ(data[at], 0) << "byte " << at;
    ASSERT_EQ(data[last], 0) << "byte " << last;
    data[at] = data[last] = 0xff;
  }
  if (bytes >= kHugePageBytes) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % kHugePageBytes, 0u);
  }
  buffer.release();
  EXPECT_FALSE(buffer);
}

INSTANTIATE_TEST_SUITE_P(Sizes, WholeFileBufferTest,
                         ::testing::Values(size_t{1}, kHugePageBytes - 1, kHugePageBytes, kHugePageBytes + 1,
                                           31 * (size_t{1} << 20) + 12345));

}  // namespace
