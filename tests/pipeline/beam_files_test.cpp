// The beam files' writer when the disk refuses: a file that is not written
// whole is removed, is not listed, and becomes a problem of the run; the
// others are written as usual.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <functional>

#include "beam_files.h"
#include "program_harness.h"

namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// Two antennas, one channel, one block: 2 fan-beam spectra (8 bytes after
// the header), 2048 tied-beam samples (8 KiB of power, 4 KiB of voltages
// after a 4 KiB header), 8 waterfall spectra.
const pipeline::ObservationSize kSize{2, 1, 2048, 1, 1};

struct Refusal {
  const char *name;
  std::function<void(const std::string &dir)> refuse;  // before the writer runs
  std::vector<std::string> refused;                    // files that must not be written
};

void PrintTo(const Refusal &r, std::ostream *os) { *os << r.name; }

// Writes of more than 2000 bytes fail part way (the process ignores
// SIGXFSZ, so write() reports EFBIG): the header goes out, the data not.
void limit_file_size(const std::string &) {
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{2000, RLIM_INFINITY};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
}

// The file's name leads to a device that refuses every byte.
std::function<void(const std::string &)> full_device_at(const std::string &relative) {
  return [relative](const std::string &dir) { fs::create_symlink("/dev/full", dir + "/" + relative); };
}

class RefusedBeamFile : public ::testing::TestWithParam<Refusal> {};

TEST_P(RefusedBeamFile, IsRemovedUnlistedAndAProblem) {
  const Refusal &c = GetParam();
  const std::string dir = fresh_directory(std::string("beam_files_") + c.name);
  fs::create_directories(dir + "/beams");
  pipeline::BeamformerResult beams;
  const uint64_t samples = kSize.samples_per_signal();
  beams.fan_spectra.assign(pipeline::Processing::kBeams * samples / pipeline::Processing::kFanIntegration, 1.0f);
  beams.tied_spectra.assign(samples, 2.0f);
  beams.tied_voltages.assign(2 * samples, 3);
  const std::vector<float> waterfall(samples / pipeline::Processing::kSkWindow, 4.0f);
  pipeline::RunRecord record;
  record.output_dir = dir;

  c.refuse(dir);
  const pipeline::ObservationMetadata meta = pipeline::synthetic_metadata(kSize.nchan);
  pipeline::write_fan_beam_files(kSize, meta, beams.fan_spectra, 0, record);
  pipeline::write_tied_beam_files(kSize, meta, beams, {waterfall, waterfall}, record);
  const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
  setrlimit(RLIMIT_FSIZE, &unlimited);

  for (const std::string &f : c.refused) {
    EXPECT_THAT(record.files, Not(Contains(f)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir + "/" + f))) << f;
    EXPECT_THAT(record.problems, Contains(HasSubstr(f + " not written")));
  }
  EXPECT_EQ(record.problems.size(), c.refused.size());
  EXPECT_EQ(record.files.size(), pipeline::Processing::kBeams + 4 - c.refused.size());
  for (const std::string &f : record.files) EXPECT_GT(fs::file_size(dir + "/" + f), 0u) << f;
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedBeamFile,
    ::testing::Values(Refusal{"fan_beam_header", full_device_at("beams/fan03.fil"), {"beams/fan03.fil"}},
                      Refusal{"dada_header", full_device_at("beams/tied.dada"), {"beams/tied.dada"}},
                      Refusal{"data_cut_short", limit_file_size, {"beams/tied.fil", "beams/tied.dada"}}),
    [](const ::testing::TestParamInfo<Refusal> &info) { return std::string(info.param.name); });

}  // namespace
