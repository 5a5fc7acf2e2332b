// The transpose demo, run as a user runs it: what it prints and its exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

TEST(TransposeDemo, ReportsEverySampleInPlaceAndExitsZero) {
  FILE* pipe = popen(RAVIX_BUILD_DIR "/beamformer/ravix_transpose_demo 2>&1", "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char chunk[256];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, n);
  const int status = pclose(pipe);

  EXPECT_EQ(output,
            "TFS to FST, 4 channels x 3 antennas x 100 samples: all 1200 samples in place\n"
            "FST to STF, 4 channels x 3 antennas x 100 samples: all 1200 samples in place\n"
            "FT to TF, 9 channels x 33 samples: all 297 samples in place\n");
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
