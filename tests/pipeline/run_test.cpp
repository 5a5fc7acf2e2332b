// Small observations through ravix_pipeline as a black box: the report's
// claims, the files it lists, its exit statuses and its command line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>

#include "observation.h"
#include "program_harness.h"
#include "udp_transport.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// 8 antennas, 4 channels, 2 blocks of 2048 samples: every stage runs, with
// the overlap carried between blocks, in about a second.
const std::vector<std::string> kSmall = {"-q", "-a", "8", "-c", "4", "-n", "2048", "-b", "2"};
// The least observation: one channel, so single-channel packet headers.
const std::vector<std::string> kLeast = {"-q", "-a", "2", "-c", "1", "-n", "2048", "-b", "2"};

std::vector<std::string> with_output(std::vector<std::string> args, const std::string &dir,
                                     const std::vector<std::string> &extra = {}) {
  args.insert(args.end(), {"-o", dir});
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// The first run of lines of a report section that begin with `prefix`
// ("|" for its table, "- " for its list).
std::vector<std::string> section_lines(const std::string &report, const std::string &heading,
                                       const std::string &prefix) {
  std::istringstream in(report.substr(report.find("## " + heading)));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    else if (!lines.empty()) break;
  }
  return lines;
}

// The cells of a Markdown table row.
std::vector<std::string> cells(const std::string &row) {
  std::vector<std::string> out;
  std::istringstream in(row);
  std::string cell;
  std::getline(in, cell, '|');
  while (std::getline(in, cell, '|')) out.push_back(cell.substr(1, cell.size() - 2));
  return out;
}

// One small run and what it left behind. CTest runs every test in a process
// of its own, so the run's claims are checked by one test.
struct SmallRun {
  std::string dir;
  ProgramOutput output;
  std::string report;
};

void expect_every_check_passed(const SmallRun &run) {
  EXPECT_EQ(run.output.status, 0) << run.output.err;
  for (const char *check : {"delays", "excision", "fan beam", "tied beam", "packets", "product tools"})
    EXPECT_THAT(run.report, HasSubstr(std::string("| ") + check + " | PASS |"));
  EXPECT_THAT(run.report, ::testing::Not(HasSubstr("FAIL")));
  EXPECT_THAT(run.output.err, ::testing::Not(HasSubstr("ERROR")));
  EXPECT_THAT(run.output.err, ::testing::Not(HasSubstr("runtime error")));  // undefined behaviour, when sanitized
}

void expect_report_printed(const SmallRun &run) {
  EXPECT_EQ(run.output.out, run.report + "Report and plots written to " + run.dir + "/\n");
}

void expect_delays_within_a_tenth_of_a_sample(const SmallRun &run) {
  const std::vector<std::string> rows = section_lines(run.report, "Delays", "|");
  ASSERT_EQ(rows.size(), 2u + 8u);  // header, rule, one row per antenna
  for (size_t i = 2; i < rows.size(); ++i) {
    const std::vector<std::string> c = cells(rows[i]);
    ASSERT_EQ(c.size(), 5u) << rows[i];
    EXPECT_NEAR(std::stod(c[2]), std::stod(c[1]), 0.1) << "antenna " << c[0];
  }
}

void expect_every_burst_excised_whole(const SmallRun &run) {
  const std::vector<std::string> rows = section_lines(run.report, "Interference", "|");
  ASSERT_GE(rows.size(), 3u);
  for (size_t i = 2; i < rows.size(); ++i) {
    const std::string excised = cells(rows[i]).at(4);
    const size_t of = excised.find(" of ");
    ASSERT_NE(of, std::string::npos) << rows[i];
    EXPECT_EQ(excised.substr(0, of), excised.substr(of + 4)) << rows[i];
  }
}

void expect_no_packet_lost(const SmallRun &run) {
  const uint64_t packets = pipeline::packet_layout({8, 4, 2048, 2, 1}).packets;
  EXPECT_THAT(run.report, HasSubstr("| in the stream | " + std::to_string(packets) + " |"));
  EXPECT_THAT(run.report, HasSubstr("| received | " + std::to_string(packets) + " |"));
  EXPECT_THAT(run.report, HasSubstr("| lost | 0 |"));
}

void expect_listed_files_written(const SmallRun &run) {
  std::vector<std::string> listed;
  for (const std::string &line : section_lines(run.report, "Files written", "- ")) {
    listed.push_back(line.substr(2));
    EXPECT_GT(fs::file_size(run.dir + "/" + listed.back()), 0u) << listed.back();
  }
  for (const char *f : {"report.md", "plots/timeseries.png", "plots/antenna_sum.png", "plots/histogram.png",
                        "plots/bandpass.png", "plots/waterfall.png", "plots/waterfall_excised.png",
                        "plots/delay_snr.png", "monitor/bandpass.bp.png", "monitor/tiedbeam.ts.png",
                        "monitor/tiedbeam.fft.png", "products/total.ac", "products/coarse.cc"})
    EXPECT_THAT(listed, ::testing::Contains(f));
}

void expect_correlator_file_layout(const SmallRun &run) {
  // 8 antennas, 28 baselines, 4 channels of 64 fine channels each.
  EXPECT_EQ(fs::file_size(run.dir + "/products/block0.ac"), 8u * 256 * 4);
  EXPECT_EQ(fs::file_size(run.dir + "/products/total.cc"), 28u * 256 * 8);
  EXPECT_EQ(fs::file_size(run.dir + "/products/coarse.ac"), 8u * 4 * 4);
  EXPECT_EQ(fs::file_size(run.dir + "/products/coarse.cc"), 28u * 4 * 8);
  EXPECT_EQ(fs::file_size(run.dir + "/monitor/tiedbeam.ts"), 4096u * 4);
}

TEST(SmallObservation, ReportsWhatWasInjectedAndWritesWhatItLists) {
  SmallRun run;
  run.dir = fresh_directory("small");
  run.output = run_pipeline(with_output(kSmall, run.dir));
  run.report = read_text(run.dir + "/report.md");
  ASSERT_FALSE(run.report.empty()) << run.output.err;
  const std::pair<const char *, void (*)(const SmallRun &)> parts[] = {
      {"checks", expect_every_check_passed},
      {"printed report", expect_report_printed},
      {"delays", expect_delays_within_a_tenth_of_a_sample},
      {"interference", expect_every_burst_excised_whole},
      {"packets", expect_no_packet_lost},
      {"files", expect_listed_files_written},
      {"product files", expect_correlator_file_layout},
  };
  for (const auto &[name, expect] : parts) {
    SCOPED_TRACE(name);
    expect(run);
  }
  fs::remove_all(run.dir);
}

TEST(WithheldPackets, AreReportedAsLostAndFailTheRun) {
  const std::string dir = fresh_directory("withheld");
  const ProgramOutput r = run_pipeline(with_output(kLeast, dir, {"-w", "7"}));
  const std::string report = read_text(dir + "/report.md");
  fs::remove_all(dir);
  const uint64_t packets = pipeline::packet_layout({2, 1, 2048, 2, 1}).packets;
  const std::string withheld = std::to_string(packets / 7);
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_THAT(report, HasSubstr("| packets | FAIL | " + std::to_string(packets - packets / 7) + " sent"));
  EXPECT_THAT(report, HasSubstr("| withheld by request | " + withheld + " |"));
  EXPECT_THAT(report, HasSubstr("| lost | " + withheld + " |"));
  EXPECT_THAT(report, HasSubstr("packets lost per block: 18 18."));
}

TEST(MissingPrograms, AreReportedAndFailTheRun) {
  const std::string dir = fresh_directory("missing");
  const ProgramOutput r = run_pipeline(with_output(kLeast, dir, {"-t", dir + "/nowhere"}));
  const std::string report = read_text(dir + "/report.md");
  fs::remove_all(dir);
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_THAT(report, HasSubstr("| product tools | FAIL | the tools did not run (see Problems) |"));
  EXPECT_THAT(report, HasSubstr("## Problems\n\n- ravix_corr_sum or ravix_corr_fscr not found (use -t DIR)\n"
                                "- graftel not found (use -t DIR)\n"));
  EXPECT_THAT(report, ::testing::Not(HasSubstr("tools.log")));
}

struct BadCommandLine {
  std::vector<std::string> args;
  std::string message;
};

void PrintTo(const BadCommandLine &c, std::ostream *os) {
  for (const std::string &a : c.args) *os << a << " ";
}

class CommandLineErrors : public ::testing::TestWithParam<BadCommandLine> {};

TEST_P(CommandLineErrors, ExitWithStatusOneBeforeWritingAnything) {
  const std::string dir = fresh_directory("errors");
  std::vector<std::string> args = GetParam().args;
  args.insert(args.end(), {"-o", dir + "/out"});
  const ProgramOutput r = run_pipeline(args);
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, StartsWith(GetParam().message));
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(fs::exists(dir + "/out"));
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineErrors,
    ::testing::Values(BadCommandLine{{"-a", "17"}, "ERROR: the antenna count must be 2 to 16\n"},
                      BadCommandLine{{"-a", "1"}, "ERROR: the antenna count must be 2 to 16\n"},
                      BadCommandLine{{"-c", "0"}, "ERROR: the channel count must be 1 to 255\n"},
                      BadCommandLine{{"-c", "64"}, "ERROR: antennas x channels must not exceed 768\n"},
                      BadCommandLine{{"-n", "3000"},
                                     "ERROR: the block length must be a multiple of 2048, from 2048 to 65536\n"},
                      BadCommandLine{{"-b", "0"}, "ERROR: the block count must be 1 to 256\n"},
                      BadCommandLine{{"-b", "x"}, "ERROR: invalid value 'x' for option -b\n"},
                      BadCommandLine{{"-s", "-1"}, "ERROR: invalid value '-1' for option -s\n"},
                      BadCommandLine{{"-a", "99999999999"}, "ERROR: invalid value '99999999999' for option -a\n"},
                      BadCommandLine{{"-z"}, "ERROR: unknown option -z\n"},
                      BadCommandLine{{"extra"}, "ERROR: unexpected argument 'extra'\n"}));

TEST(CommandLine, OptionWithoutValueIsAnError) {
  const ProgramOutput r = run_pipeline({"-o"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, StartsWith("ERROR: option -o needs a value\n"));
}

TEST(CommandLine, HelpPrintsTheUsageAndRunsNothing) {
  const ProgramOutput r = run_pipeline({"-h"});
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, StartsWith("Usage: "));
  EXPECT_THAT(r.out, HasSubstr("  -o DIR    output directory (default ravix-run)\n"));
  EXPECT_EQ(r.err, "");
}

}  // namespace
