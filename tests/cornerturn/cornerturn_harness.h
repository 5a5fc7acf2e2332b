// Runs ravix_cornerturn under mpirun as a user would, and makes and reads the
// files it works on, for the black-box tests of the corner turn.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/limited_run.h"
#include "support/mpi_job.h"

namespace cornerturn_test {

// A value that names its channel, beam and sample, so a misplaced value shows
// where it came from. Exact in float for the sizes the tests use.
inline float sample_value(int64_t channel, int64_t beam, int64_t sample) {
  return static_cast<float>(channel * 200000 + beam * 4000 + sample);
}

// The header text of channel c: one line shared by every channel, one not.
std::string channel_header_text(int64_t channel);

// Writes channel files ch0 ... of `beams` x `samples` floats behind a
// 4096-byte header and returns their names.
std::vector<std::string> write_channel_files(const std::filesystem::path& dir, int64_t channels, int64_t beams,
                                             int64_t samples);

// The header block followed by the floats.
void write_with_header(const std::filesystem::path& path, const std::string& header_text,
                       const std::vector<float>& values);

struct GroupFile {
  std::map<std::string, std::string> keys;  // "KEY value" lines of the header
  std::vector<std::string> lines;           // every header line
  size_t header_nul_padding = 0;            // NUL bytes ending the header block
  std::vector<float> data;
};
GroupFile read_group_file(const std::filesystem::path& path);

// mpirun -np ranks ravix_cornerturn args..., from `dir`.
LimitedRun run_cornerturn(int ranks, const std::vector<std::string>& args, const std::filesystem::path& dir,
                          const Limits& limits = {});

class ScratchDir : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::filesystem::path dir_;
};

}  // namespace cornerturn_test
