// The calibration tables: rows of a made-up calibration result where a
// wrong index shows, and the writer when the disk refuses (a table not
// written whole leaves no file under any name, is not listed, and is a
// problem of the run; the other tables are written as usual).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <sstream>

#include "product_tables.h"
#include "program_harness.h"

namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Two antennas, two channels (150 MHz wide, 1200 and 1350 MHz), two blocks
// of 2048 samples: 8 excision windows per block.
const pipeline::ObservationSize kSize{2, 2, 2048, 2, 1};
const pipeline::ObservationMetadata kMeta = pipeline::synthetic_metadata(kSize.nchan);
constexpr uint32_t kFine = pipeline::Processing::kFineChannels;

pipeline::CalibrationResult made_up_result() {
  pipeline::CalibrationResult cal;
  cal.antenna_delays = {-1.25, 1.25};
  cal.windows_per_signal = kSize.samples_per_signal() / pipeline::Processing::kSkWindow;
  cal.excised.assign(uint64_t{kSize.nchan} * kSize.nant * cal.windows_per_signal, 0);
  // Flags (channel, antenna, window), window fastest.
  const auto flag = [&](uint32_t chan, uint32_t ant, uint64_t window) {
    cal.excised[(uint64_t{chan} * kSize.nant + ant) * cal.windows_per_signal + window] = 1;
  };
  flag(1, 0, 9);   // block 1
  flag(0, 1, 7);   // the last window of block 0
  flag(1, 1, 15);  // the last window of the observation
  // AC rows: antenna a's fine channel c of coarse channel f holds
  // (1000 a + 100 f + c) times the FFTs of the observation (64) times kFine.
  const uint64_t row = uint64_t{kSize.nchan} * kFine;
  cal.total.ac.resize(kSize.nant * row);
  for (uint32_t a = 0; a < kSize.nant; ++a)
    for (uint64_t i = 0; i < row; ++i)
      cal.total.ac[a * row + i] = static_cast<float>(1000 * a + 100 * (i / kFine) + i % kFine) * 64.0f * kFine;
  return cal;
}

TEST(ProductTables, ExcisionRowsNameBlockChannelAntennaAndSamplesOfEachWindow) {
  EXPECT_THAT(lines_of(pipeline::excision_table(kSize, kMeta, made_up_result())),
              ElementsAre("block,channel,frequency_mhz,antenna,first_sample,last_sample,start_s,end_s",
                          "0,0,1200.000000,1,1792,2047,1.19466667e-05,1.36533333e-05",
                          "1,1,1350.000000,0,2304,2559,1.536e-05,1.70666667e-05",
                          "1,1,1350.000000,1,3840,4095,2.56e-05,2.73066667e-05"));
}

TEST(ProductTables, DelayRowsInSamplesAndNanoseconds) {
  EXPECT_THAT(lines_of(pipeline::delay_table(kSize, kMeta, made_up_result())),
              ElementsAre("antenna,delay_samples,delay_ns", "0,-1.250000,-8.3333", "1,1.250000,8.3333"));
}

TEST(ProductTables, BandpassRowsOfEachFineChannelInAscendingFrequency) {
  const std::vector<std::string> lines = lines_of(pipeline::bandpass_table(kSize, kMeta, made_up_result()));
  ASSERT_EQ(lines.size(), 1 + 2 * kFine);
  EXPECT_EQ(lines[0], "coarse_channel,fine_channel,frequency_mhz,ant0_power_code2,ant1_power_code2");
  // Fine channels 150 / 64 MHz apart, the coarse channel's centre at 32.
  EXPECT_EQ(lines[1], "0,0,1125.000000,0,1000");
  EXPECT_EQ(lines[1 + 32], "0,32,1200.000000,32,1032");
  EXPECT_EQ(lines[1 + kFine + 63], "1,63,1422.656250,163,1163");
}

struct Refusal {
  const char *name;
  std::function<void(const std::string &dir)> refuse;  // before the writer runs
  std::vector<std::string> refused;                    // tables that must not be written
};

void PrintTo(const Refusal &r, std::ostream *os) { *os << r.name; }

// Writes of more than 200 bytes fail (the process ignores SIGXFSZ, so
// write() reports EFBIG): the delays fit, the bandpasses (129 lines) not.
void limit_file_size(const std::string &) {
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{200, RLIM_INFINITY};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
}

// A folder under the table's name: the finished file cannot take its place.
std::function<void(const std::string &)> folder_at(const std::string &relative) {
  return [relative](const std::string &dir) { fs::create_directories(dir + "/" + relative + "/inside"); };
}

class RefusedTable : public ::testing::TestWithParam<Refusal> {};

TEST_P(RefusedTable, LeavesNoFileIsUnlistedAndAProblem) {
  const Refusal &c = GetParam();
  const std::string dir = fresh_directory(std::string("product_tables_") + c.name);
  pipeline::RunRecord record;
  record.output_dir = dir;

  c.refuse(dir);
  pipeline::write_product_tables(kSize, kMeta, made_up_result(), record);
  const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
  setrlimit(RLIMIT_FSIZE, &unlimited);

  for (const std::string &f : c.refused) {
    EXPECT_THAT(record.files, Not(Contains(f)));
    EXPECT_FALSE(fs::is_regular_file(dir + "/" + f)) << f;
    EXPECT_THAT(record.problems, Contains(HasSubstr(f + " not written")));
  }
  EXPECT_EQ(record.problems.size(), c.refused.size());
  EXPECT_EQ(record.files.size(), 3 - c.refused.size());
  for (const std::string &f : record.files) EXPECT_GT(fs::file_size(dir + "/" + f), 0u) << f;
  // Nothing half written under another name either.
  for (const fs::directory_entry &e : fs::directory_iterator(dir + "/products"))
    EXPECT_THAT(e.path().filename().string(), Not(HasSubstr("partial")));
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedTable,
    ::testing::Values(Refusal{"folder_in_the_way", folder_at("products/excision.csv"), {"products/excision.csv"}},
                      Refusal{"data_cut_short", limit_file_size, {"products/bandpasses.csv", "products/excision.csv"}},
                      Refusal{"nothing_refused", [](const std::string &) {}, {}}),
    [](const ::testing::TestParamInfo<Refusal> &info) { return std::string(info.param.name); });

}  // namespace
