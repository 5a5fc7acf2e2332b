// Small observations through ravix_pipeline as a black box: the report's
// claims, the files it lists, its exit statuses and its command line.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "observation.h"
#include "output_directory.h"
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

// Takes `args` by value, so the shared constants kSmall and kLeast stay as they are from one call
// to the next. `extra` goes last, after the output directory.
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
  // The report must hold the heading: when it does not, find() gives npos and substr() throws
  // std::out_of_range, which ends the calling test as failed.
  std::istringstream in(report.substr(report.find("## " + heading)));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    // rfind with position 0 can match only at the start of the line, so this is a "starts with"
    // test. Lines before the first match are skipped while `lines` is empty; after that the first
    // line without the prefix ends the run, so a later table of the same section is not read.
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    else if (!lines.empty()) break;
  }
  return lines;
}

// The file of a line of "Files written": its name, before the tools that
// read it.
std::string listed_file(const std::string &line) { return line.substr(2, line.find(": ") - 2); }

// The cells of a Markdown table row.
std::vector<std::string> cells(const std::string &row) {
  // The row "| 3 | 1.25 |" gives {"3", "1.25"}. Nothing follows the last '|', so the loop ends
  // there without adding an empty cell. Each cell must have its one space of padding on both
  // sides, because substr cuts exactly one character from each end.
  std::vector<std::string> out;
  std::istringstream in(row);
  std::string cell;
  // Drops the empty text before the leading '|'; without this the indexes used by the callers
  // would be off by one and substr(1) would throw on the empty cell.
  std::getline(in, cell, '|');
  while (std::getline(in, cell, '|')) out.push_back(cell.substr(1, cell.size() - 2));
  return out;
}

// One small run and what it left behind. CTest runs every test in a process
// of its own, so the run's claims are checked by one test.
struct SmallRun {
  // Without a trailing '/': the checks add their own, and expect_report_printed compares the
  // printed path with it.
  std::string dir;
  ProgramOutput output;
  std::string report;
};

// Looks for each check by its full table cells, so a check that is missing from the report fails
// here just as one that did not pass. The search for FAIL afterwards also covers checks that are
// not in the list.
void expect_every_check_passed(const SmallRun &run) {
  EXPECT_EQ(run.output.status, 0) << run.output.err;
  for (const char *check : {"delays", "excision", "fan beam", "tied beam", "packets", "product tools"})
    EXPECT_THAT(run.report, HasSubstr(std::string("| ") + check + " | PASS |"));
  EXPECT_THAT(run.report, ::testing::Not(HasSubstr("FAIL")));
  EXPECT_THAT(run.output.err, ::testing::Not(HasSubstr("ERROR")));
  EXPECT_THAT(run.output.err, ::testing::Not(HasSubstr("runtime error")));  // undefined behaviour, when sanitized
}

// Compares the whole of standard output, so any further line printed there, before or after the
// report, makes this fail.
void expect_report_printed(const SmallRun &run) {
  EXPECT_EQ(run.output.out, run.report + "Report and plots written to " + run.dir + "/\n");
}

// Compares the second and third cells of each antenna's row, which must agree to 0.1. The row
// count follows from the -a 8 of kSmall and has to change with it.
void expect_delays_within_a_tenth_of_a_sample(const SmallRun &run) {
  const std::vector<std::string> rows = section_lines(run.report, "Delays", "|");
  ASSERT_EQ(rows.size(), 2u + 8u);  // header, rule, one row per antenna
  // Rows 0 and 1 are the table's header and the rule below it; the data starts at 2.
  for (size_t i = 2; i < rows.size(); ++i) {
    const std::vector<std::string> c = cells(rows[i]);
    // Guards the indexing of c[1] and c[2] below; a shorter row leaves the function here.
    ASSERT_EQ(c.size(), 5u) << rows[i];
    EXPECT_NEAR(std::stod(c[2]), std::stod(c[1]), 0.1) << "antenna " << c[0];
  }
}

// The fifth cell reads like "12 of 12", and the texts on both sides of " of " must be equal. There
// find() gives 2, so the parts are substr(0, 2) and substr(6), the separator being four characters
// long.
void expect_every_burst_excised_whole(const SmallRun &run) {
  const std::vector<std::string> rows = section_lines(run.report, "Interference", "|");
  // Header, rule and at least one burst: with fewer rows the loop would check nothing and the test
  // would pass without having seen an excision.
  ASSERT_GE(rows.size(), 3u);
  for (size_t i = 2; i < rows.size(); ++i) {
    const std::string excised = cells(rows[i]).at(4);
    const size_t of = excised.find(" of ");
    ASSERT_NE(of, std::string::npos) << rows[i];
    EXPECT_EQ(excised.substr(0, of), excised.substr(of + 4)) << rows[i];
  }
}

// The expected count comes from the pipeline's own packet_layout, for the shape that kSmall gives
// on the command line: 8 antennas, 4 channels, 2 blocks of 2048 samples. The two must be changed
// together.
void expect_no_packet_lost(const SmallRun &run) {
  const uint64_t packets = pipeline::packet_layout({8, 4, 2048, 2, 1}).packets;
  EXPECT_THAT(run.report, HasSubstr("| in the stream | " + std::to_string(packets) + " |"));
  EXPECT_THAT(run.report, HasSubstr("| received | " + std::to_string(packets) + " |"));
  EXPECT_THAT(run.report, HasSubstr("| lost | 0 |"));
}

// Checks the list in both directions: what the report lists must exist and hold data, and the
// files named below must be in the list. file_size throws when a listed file does not exist, which
// fails the test as well.
void expect_listed_files_written(const SmallRun &run) {
  std::vector<std::string> listed;
  for (const std::string &line : section_lines(run.report, "Files written", "- ")) {
    listed.push_back(listed_file(line));
    EXPECT_GT(fs::file_size(run.dir + "/" + listed.back()), 0u) << listed.back();
  }
  // A choice of files from every output folder, not the full list; the first and last fan beams,
  // 00 and 23, are there for the whole range.
  for (const char *f : {"report.md", "plots/timeseries.png", "plots/antenna_sum.png", "plots/histogram.png",
                        "plots/bandpass.png", "plots/waterfall.png", "plots/waterfall_excised.png",
                        "plots/delay_snr.png", "monitor/bandpass.bp.png", "monitor/tiedbeam.ts.png",
                        "monitor/tiedbeam.fft.png", "products/total.ac", "products/coarse.cc", "beams/fan00.fil",
                        "beams/fan23.fil", "beams/tied.fil", "beams/tied.dada", "beams/waterfall.fil",
                        "beams/waterfall_excised.fil", "products/delays.csv", "products/bandpasses.csv",
                        "products/excision.csv"})
    EXPECT_THAT(listed, ::testing::Contains(f));
}

// Every file is listed with its format and what reads it.
void expect_readers_named(const SmallRun &run) {
  // The lines are compared whole, so the file name, the format and the programs in brackets must
  // all match to the letter. A change of wording in the report has to be repeated here.
  const std::vector<std::string> lines = section_lines(run.report, "Files written", "- ");
  const std::string product_file = "correlator product file (ravix_corr_sum, ravix_corr_fscr, ravix_corr_fsum)";
  const std::string csv = "CSV (any spreadsheet, Python's csv module, pandas.read_csv)";
  for (const auto &[file, readers] : std::vector<std::pair<std::string, std::string>>{
           {"beams/fan07.fil", "SIGPROC filterbank (blimpy, pysigproc)"},
           {"beams/tied.fil", "SIGPROC filterbank (blimpy, pysigproc)"},
           {"beams/waterfall_excised.fil", "SIGPROC filterbank (blimpy, pysigproc)"},
           {"beams/tied.dada", "DADA (baseband)"},
           {"products/total.ac", product_file},
           {"products/block1.cc", product_file},
           {"products/delays.csv", csv},
           {"products/excision.csv", csv},
           {"plots/waterfall.png", "PNG image (any image viewer)"},
           {"monitor/bandpass.bp", "monitor file (graftel)"},
           {"monitor/tiedbeam.ts", "monitor file (graftel)"},
           {"tools.log", "text (any text viewer)"},
           {"report.md", "Markdown (any text viewer or Markdown renderer)"}})
    EXPECT_THAT(lines, ::testing::Contains("- " + file + ": " + readers));
  // listed_file depends on this separator too: it cuts the name of the file at the first ": ".
  for (const std::string &line : lines) EXPECT_THAT(line, HasSubstr(": ")) << "no reader named";
}

void expect_beam_file_sizes(const SmallRun &run) {
  // 4096 samples of 4 channels: spectra of 1024 samples for the fan beams,
  // of every sample for the tied beam, of 256 for the waterfalls, after a
  // header of the same size in every filterbank file.
  const auto data_bytes = [&](const std::string &f, uint64_t header) {
    return fs::file_size(run.dir + "/beams/" + f) - header;
  };
  // The header size is not written down here but taken from tied.fil, by subtracting its 4096
  // spectra of 4 channels at 4 bytes, 65536 bytes. A tied.fil of the wrong length therefore shows
  // up as a mismatch in the two checks that use fil_header.
  const uint64_t fil_header = fs::file_size(run.dir + "/beams/tied.fil") - 4096u * 4 * 4;
  EXPECT_EQ(data_bytes("fan00.fil", fil_header), 4u * 4 * 4);
  EXPECT_EQ(data_bytes("waterfall.fil", fil_header), 16u * 4 * 4);
  // The first 4096 is the size of the DADA header in bytes, the second the number of time samples;
  // each sample of a channel takes 2 bytes.
  EXPECT_EQ(data_bytes("tied.dada", 4096), 4096u * 4 * 2);
}

void expect_correlator_file_layout(const SmallRun &run) {
  // 8 antennas, 28 baselines, 4 channels of 64 fine channels each.
  EXPECT_EQ(fs::file_size(run.dir + "/products/block0.ac"), 8u * 256 * 4);
  EXPECT_EQ(fs::file_size(run.dir + "/products/total.cc"), 28u * 256 * 8);
  EXPECT_EQ(fs::file_size(run.dir + "/products/coarse.ac"), 8u * 4 * 4);
  EXPECT_EQ(fs::file_size(run.dir + "/products/coarse.cc"), 28u * 4 * 8);
  EXPECT_EQ(fs::file_size(run.dir + "/monitor/tiedbeam.ts"), 4096u * 4);
}

// Runs the pipeline once and hands the result to each check in turn, so the cost of the run is
// paid a single time.
TEST(SmallObservation, ReportsWhatWasInjectedAndWritesWhatItLists) {
  SmallRun run;
  run.dir = fresh_directory("small");
  run.output = run_pipeline(with_output(kSmall, run.dir));
  run.report = read_whole_file(run.dir + "/report.md");
  // Stops before the checks when there is no report to read, since section_lines would throw on an
  // empty one; the error output of the run says more.
  ASSERT_FALSE(run.report.empty()) << run.output.err;
  const std::pair<const char *, void (*)(const SmallRun &)> parts[] = {
      {"checks", expect_every_check_passed},
      {"printed report", expect_report_printed},
      {"delays", expect_delays_within_a_tenth_of_a_sample},
      {"interference", expect_every_burst_excised_whole},
      {"packets", expect_no_packet_lost},
      {"files", expect_listed_files_written},
      {"product files", expect_correlator_file_layout},
      {"readers named", expect_readers_named},
      {"beam files", expect_beam_file_sizes},
  };
  // An ASSERT inside a check returns from that check only, so the ones after it still run. The
  // trace puts the name of the check into its failure messages.
  for (const auto &[name, expect] : parts) {
    SCOPED_TRACE(name);
    expect(run);
  }
  // Has to come last, because several of the checks read file sizes from the directory.
  fs::remove_all(run.dir);
}

// With -w 7, packets / 7 packets are held back, rounded down. The report must count them both as
// withheld and as lost, and the run must end with status 2, the one for a finished run with a
// failed check.
TEST(WithheldPackets, AreReportedAsLostAndFailTheRun) {
  const std::string dir = fresh_directory("withheld");
  const ProgramOutput r = run_pipeline(with_output(kLeast, dir, {"-w", "7"}));
  const std::string report = read_whole_file(dir + "/report.md");
  // The report is already in memory, so the directory can go before the expectations and nothing
  // stays behind when one of them fails.
  fs::remove_all(dir);
  const uint64_t packets = pipeline::packet_layout({2, 1, 2048, 2, 1}).packets;
  const std::string withheld = std::to_string(packets / 7);
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_THAT(report, HasSubstr("| packets | FAIL | " + std::to_string(packets - packets / 7) + " sent"));
  EXPECT_THAT(report, HasSubstr("| withheld by request | " + withheld + " |"));
  EXPECT_THAT(report, HasSubstr("| lost | " + withheld + " |"));
  // The two 18s add up to 36, which is what packets / 7 gives for a stream of 252 to 258 packets.
  // Unlike the counts above, these numbers are fixed, so another shape in kLeast needs new ones.
  EXPECT_THAT(report, HasSubstr("packets lost per block: 18 18."));
}

// The -t directory does not exist, so none of the tools can be found. The run still goes on to
// write its report and then ends with status 2, not with 1 as for a refused command line.
TEST(MissingPrograms, AreReportedAndFailTheRun) {
  const std::string dir = fresh_directory("missing");
  const ProgramOutput r = run_pipeline(with_output(kLeast, dir, {"-t", dir + "/nowhere"}));
  const std::string report = read_whole_file(dir + "/report.md");
  fs::remove_all(dir);
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_THAT(report, HasSubstr("| product tools | FAIL | the tools did not run (see Problems) |"));
  EXPECT_THAT(report, HasSubstr("## Problems\n\n- ravix_corr_sum or ravix_corr_fscr not found (use -t DIR)\n"
                                "- graftel not found (use -t DIR)\n"));
  // No tool ran, so the report must not list or mention their log.
  EXPECT_THAT(report, ::testing::Not(HasSubstr("tools.log")));
}

// The run went through every stage (whatever its checks found).
bool completed(const ProgramOutput &r) { return r.status == 0 || r.status == 2; }

void write_text(const std::string &path, const std::string &text) {
  // An ofstream does not create folders, so without this a path such as products/block7.ac could
  // not be opened.
  fs::create_directories(fs::path(path).parent_path());
  // The temporary stream is closed at the end of the statement, so the text is in the file before
  // the pipeline is started.
  std::ofstream(path) << text;
}

// Everything under `dir`, relative to it: folders (with a trailing '/') and
// files with their contents.
std::map<std::string, std::string> snapshot(const std::string &dir) {
  std::map<std::string, std::string> entries;
  // A regular file in the place of the directory becomes a single entry with an empty name. The
  // "regular file" case needs this to compare its contents, as the iterator below would throw on
  // it.
  if (!fs::is_directory(dir)) return {{"", read_whole_file(dir)}};
  for (const fs::directory_entry &e : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(e.path(), dir).string();
    // Folders are recorded as well, so that two snapshots differ when only an empty folder was
    // added or removed.
    if (e.is_directory()) entries[name + "/"] = "";
    else entries[name] = read_whole_file(e.path().string());
  }
  return entries;
}

// kLeast already has "-b 2", so the option appears twice and the later one must win. The rerun
// test confirms it by looking for block2.ac, which only a run of three blocks writes.
std::vector<std::string> with_blocks(std::vector<std::string> args, const char *nblock) {
  args.insert(args.end(), {"-b", nblock});
  return args;
}

// Another run's products and the user's own notes, in a directory that no
// run of the pipeline marked.
void make_foreign_directory(const std::string &dir) {
  // This file is what makes the directory foreign: its name is not one of the pipeline's outputs.
  // The stale block7.ac below does have the name of an output, but a run of two blocks writes only
  // block0 and block1, so it can be told from fresh files.
  write_text(dir + "/notes.txt", "the user's own notes\n");
  write_text(dir + "/products/block7.ac", "stale");
}

// Gives no -o and starts the pipeline in `cwd`, so both runs go to the default ravix-run below it.
// The first run has three blocks and the second has one, which leaves files that the second does
// not write again and has to remove.
TEST(OutputDirectory, RerunIntoTheDefaultDirectoryLeavesOnlyItsOwnFiles) {
  const std::string cwd = fresh_directory("rerun");
  const std::string dir = cwd + "/ravix-run";
  const ProgramOutput longer = run_pipeline(with_blocks(kLeast, "3"), cwd);
  ASSERT_TRUE(completed(longer)) << longer.err;
  // Makes sure that there is something to clean up; without block2.ac the comparison at the end
  // would prove nothing about old files.
  ASSERT_TRUE(fs::exists(dir + "/products/block2.ac"));

  const ProgramOutput shorter = run_pipeline(with_blocks(kLeast, "1"), cwd);
  ASSERT_TRUE(completed(shorter)) << shorter.err;
  std::set<std::string> listed;
  for (const std::string &line : section_lines(read_whole_file(dir + "/report.md"), "Files written", "- "))
    listed.insert(listed_file(line));
  // Folders and the marker file are left out because the report does not list them.
  std::set<std::string> present;
  for (const auto &[name, content] : snapshot(dir))
    if (name.back() != '/' && name != pipeline::kOutputMarker) present.insert(name);
  fs::remove_all(cwd);
  // Equality of the sets catches both a leftover of the longer run and a listed file that is not
  // there. The loop below it compares only the top-level names: "products/block0.ac" is cut to
  // "products", while "report.md", having no '/', stays whole.
  EXPECT_EQ(present, listed);
  // What the next run removes covers everything this one wrote.
  for (const std::string &f : listed)
    EXPECT_THAT(pipeline::own_output_names(), ::testing::Contains(f.substr(0, f.find('/')))) << f;
}

// With -f the foreign directory is accepted, but only what lies under the pipeline's own names may
// go: products/block7.ac disappears and notes.txt keeps its text.
TEST(OutputDirectory, ForceReplacesTheOwnOutputsOfAForeignDirectoryAndKeepsTheRest) {
  const std::string top = fresh_directory("force");
  const std::string dir = top + "/out";
  make_foreign_directory(dir);
  const ProgramOutput r = run_pipeline(with_output(kLeast, dir, {"-f"}));
  const std::map<std::string, std::string> after = snapshot(dir);
  fs::remove_all(top);
  EXPECT_TRUE(completed(r)) << r.err;
  EXPECT_EQ(after.at("notes.txt"), "the user's own notes\n");
  EXPECT_FALSE(after.contains("products/block7.ac"));
  EXPECT_TRUE(after.contains("report.md"));
}

// A report that cannot be written fails the run: no "written" message, no
// report.md, and status 1.
TEST(OutputDirectory, UnwritableReportFailsTheRun) {
  const std::string top = fresh_directory("unwritable_report");
  const std::string dir = top + "/out";
  // A folder under this name cannot be opened as a file for writing, so the report fails at its
  // first step. The -f below lets the run start although the directory is not empty.
  fs::create_directories(dir + "/.report.md.partial");  // in the way of the report's hidden file
  const ProgramOutput r = run_pipeline(with_output(kLeast, dir, {"-f"}));
  // Looked up before the directory is removed; afterwards the answer would be false whatever the
  // run did.
  const bool report_written = fs::exists(dir + "/report.md");
  fs::remove_all(top);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_THAT(r.err, ::testing::HasSubstr("ERROR: cannot create"));
  EXPECT_THAT(r.out, ::testing::Not(::testing::HasSubstr("written to")));
  EXPECT_FALSE(report_written);
}

// A run made before runs marked their directory left only its own names.
TEST(OutputDirectory, UnmarkedDirectoryOfOnlyOwnOutputsIsTakenOver) {
  // Differs from the foreign directory only in that report.md and products are both names of the
  // pipeline's outputs. That must be enough for the run to go ahead without -f and to clear the
  // stale block.
  const std::string top = fresh_directory("unmarked");
  const std::string dir = top + "/out";
  write_text(dir + "/report.md", "an earlier run's report");
  write_text(dir + "/products/block7.ac", "stale");
  const ProgramOutput r = run_pipeline(with_output(kLeast, dir));
  const std::map<std::string, std::string> after = snapshot(dir);
  fs::remove_all(top);
  EXPECT_TRUE(completed(r)) << r.err;
  EXPECT_FALSE(after.contains("products/block7.ac"));
  EXPECT_NE(after.at("report.md"), "an earlier run's report");
}

struct UnusableDirectory {
  // Also becomes the name of the test once its spaces are replaced, so it must be unique and hold
  // only letters, digits and spaces.
  const char *name;
  // A plain function pointer, so a case can use a function or a lambda without captures; the
  // directory reaches it as the argument.
  void (*prepare)(const std::string &dir);
  bool locked;  // another run holds the directory's lock meanwhile
  // Built when the test runs, since the text contains the path of the directory. It leaves out the
  // "ERROR: " in front and the line end.
  std::string (*message)(const std::string &dir);
};

// GoogleTest finds this by its name and argument type and uses it in its messages; otherwise it
// would print the parameter as raw bytes.
void PrintTo(const UnusableDirectory &c, std::ostream *os) { *os << c.name; }

class UnusableOutputDirectory : public ::testing::TestWithParam<UnusableDirectory> {};

// Each case prepares the path, takes a snapshot, runs the pipeline without -f and takes a second
// one. The equal snapshots show that the refused run neither removed, changed nor added anything,
// a marker file included.
TEST_P(UnusableOutputDirectory, IsRefusedWithStatusOneAndLeftAsItWas) {
  const UnusableDirectory &c = GetParam();
  const std::string top = fresh_directory("unusable");
  const std::string dir = top + "/out";
  c.prepare(dir);
  const std::map<std::string, std::string> before = snapshot(dir);
  // Opened without O_CREAT, so a case with `locked` set must create the marker in its prepare
  // function.
  const int lock = c.locked ? open((dir + "/" + pipeline::kOutputMarker).c_str(), O_RDWR) : -1;
  if (c.locked) {
    // The lock lasts as long as this descriptor is open, so it is held for the whole run below and
    // given up by the close() after it. LOCK_NB makes a lock that cannot be had fail the test
    // instead of blocking it.
    ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
  }
  const ProgramOutput r = run_pipeline(with_output(kLeast, dir));
  if (lock >= 0) close(lock);
  const std::map<std::string, std::string> after = snapshot(dir);
  fs::remove_all(top);
  EXPECT_EQ(r.status, 1);
  // The error output is compared whole: the message must be the only line, with no usage text
  // after it.
  EXPECT_EQ(r.err, "ERROR: " + c.message(dir) + "\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnusableOutputDirectory,
    ::testing::Values(
        UnusableDirectory{"foreign files", make_foreign_directory, false,
                          [](const std::string &dir) {
                            // The names at the end are those of the pipeline's own outputs,
                            // written out here, so a new output folder changes this text too.
                            return dir + " is not empty and holds no earlier output of ravix_pipeline: choose "
                                         "another directory, or add -f to replace its report.md, tools.log, "
                                         "plots, products, monitor, beams";
                          }},
        UnusableDirectory{"regular file", [](const std::string &dir) { write_text(dir, "not a folder"); }, false,
                          [](const std::string &dir) { return dir + " is not a directory"; }},
        UnusableDirectory{"being written by another run",
                          [](const std::string &dir) {
                            // The marker has to exist before the test can open and lock it.
                            write_text(dir + "/" + pipeline::kOutputMarker, "");
                            write_text(dir + "/report.md", "the other run's report");
                          },
                          true,
                          [](const std::string &dir) {
                            return "another ravix_pipeline is writing into " + dir + " (it holds " + dir + "/" +
                                   pipeline::kOutputMarker + ")";
                          }}),
    [](const ::testing::TestParamInfo<UnusableDirectory> &info) {
      // GoogleTest accepts only letters, digits and underscores in these names, so "regular file"
      // becomes "regular_file".
      std::string name = info.param.name;
      for (char &ch : name)
        if (ch == ' ') ch = '_';
      return name;
    });

// The pipeline starts the programs in the output directory; a directory of
// programs relative to where it was started must still lead to them.
TEST(ToolsDirectory, RelativeToTheStartingDirectoryStartsThePrograms) {
  // Both "out" and "bin" are relative to `cwd`. Were "bin" looked up from the output directory, it
  // would mean cwd/out/bin, which does not exist, and the product tools check could not pass.
  const std::string cwd = fresh_directory("relative_tools");
  // The programs are built in two folders, tools and monitor, while -t takes one, so links to all
  // three are gathered in bin under their bare file names.
  fs::create_directories(cwd + "/bin");
  for (const char *program : {"tools/ravix_corr_sum", "tools/ravix_corr_fscr", "monitor/graftel"})
    fs::create_symlink(std::string(RAVIX_BUILD_DIR) + "/" + program,
                       cwd + "/bin/" + fs::path(program).filename().string());
  const ProgramOutput r = run_pipeline(with_output(kLeast, "out", {"-t", "bin"}), cwd);
  const std::string report = read_whole_file(cwd + "/out/report.md");
  fs::remove_all(cwd);
  EXPECT_TRUE(completed(r)) << r.err;
  EXPECT_THAT(report, HasSubstr("| product tools | PASS |"));
  EXPECT_THAT(report, ::testing::Not(HasSubstr("## Problems")));
}

// Shapes beyond the old limits go through every stage: the most channels
// the packet header counts (FT to TF in two groups), and 17 antennas (two
// antenna groups in the packets and the rephasing, TFS to FST in two
// channel groups); one channel more than the limits is refused
// (CommandLineErrors).
struct LargestShape {
  // Kept as text because the counts go onto the command line and into the expected report line
  // unchanged.
  const char *nant;
  const char *nchan;
  // Serves as the name of the test as well, so it must be unique and made of letters, digits and
  // underscores.
  const char *limit;  // what the shape exercises
};

void PrintTo(const LargestShape &c, std::ostream *os) { *os << c.nant << " antennas, " << c.nchan << " channels"; }

class LargestAcceptedShape : public ::testing::TestWithParam<LargestShape> {};

// Accepts status 2 as well as 0: a check that is not named below may fail at these shapes, but the
// tools, packets and delays checks must pass.
TEST_P(LargestAcceptedShape, RunsThroughEveryStage) {
  const LargestShape &c = GetParam();
  const std::string dir = fresh_directory("largest_shape");
  const ProgramOutput r = run_pipeline(with_output({"-q", "-a", c.nant, "-c", c.nchan, "-n", "2048", "-b", "1"}, dir));
  const std::string report = read_whole_file(dir + "/report.md");
  fs::remove_all(dir);
  EXPECT_TRUE(completed(r)) << r.err;
  EXPECT_THAT(r.err, ::testing::Not(HasSubstr("ERROR")));
  EXPECT_THAT(report, HasSubstr("Observation: " + std::string(c.nant) + " antennas, " + c.nchan + " channels"));
  EXPECT_THAT(report, HasSubstr("| product tools | PASS |"));
  EXPECT_THAT(report, HasSubstr("| packets | PASS |"));
  EXPECT_THAT(report, HasSubstr("| delays | PASS |"));
}

INSTANTIATE_TEST_SUITE_P(Limits, LargestAcceptedShape,
                         ::testing::Values(LargestShape{"2", "255", "packet_header_channels"},
                                           LargestShape{"17", "48", "antenna_and_channel_groups"}),
                         [](const ::testing::TestParamInfo<LargestShape> &info) { return info.param.limit; });

struct BadCommandLine {
  std::vector<std::string> args;
  // The start of the expected error output, not all of it; more text may follow.
  std::string message;
};

void PrintTo(const BadCommandLine &c, std::ostream *os) {
  for (const std::string &a : c.args) *os << a << " ";
}

const std::string kAntennaLimit =
    "ERROR: the antenna count must be 2 to 736: the fan-beam kernel holds 8 beams' phasors of every antenna in the "
    "48 KiB of shared memory of a block\n";
// With 2 antennas the limit is the 255 channels that the header can count. With 16 antennas the
// size of a packet is reached first, which gives the 240 of the next message.
const std::string kHeaderChannelLimit =
    "ERROR: the channel count must be 1 to 255 for 2 antennas: the packet header counts at most 255 channels, and "
    "one time sample of every channel of up to 16 antennas must fit a packet\n";
const std::string kPacketChannelLimit =
    "ERROR: the channel count must be 1 to 240 for 16 antennas: the packet header counts at most 255 channels, and "
    "one time sample of every channel of up to 16 antennas must fit a packet\n";

class CommandLineErrors : public ::testing::TestWithParam<BadCommandLine> {};

// The output directory is named inside a fresh one and not created, so its absence afterwards
// shows that the arguments were refused before any output was made.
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

// Most limits are tried one step outside, such as 737 antennas or 256 channels. The case with only
// "-c 241" gets its 16 antennas from the default. For 256 antennas and 64 channels, the layout in
// expect_correlator_file_layout gives 256 * 4096 * 4 bytes for one .ac file and 32640 * 4096 * 8
// for one .cc file, together exactly 1 GiB before any further product.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineErrors,
    ::testing::Values(BadCommandLine{{"-a", "737", "-c", "1"}, kAntennaLimit},
                      BadCommandLine{{"-a", "1"}, kAntennaLimit},
                      BadCommandLine{{"-a", "2", "-c", "0"}, kHeaderChannelLimit},
                      BadCommandLine{{"-a", "2", "-c", "256"}, kHeaderChannelLimit},
                      BadCommandLine{{"-c", "241"}, kPacketChannelLimit},
                      BadCommandLine{{"-a", "256", "-c", "64"},
                                     "ERROR: the correlator products of the observation must not exceed 1 GiB\n"},
                      BadCommandLine{{"-n", "3000"},
                                     "ERROR: the block length must be a multiple of 2048, from 2048 to 65536\n"},
                      BadCommandLine{{"-b", "0"}, "ERROR: the block count must be 1 to 256\n"},
                      BadCommandLine{{"-b", "x"}, "ERROR: invalid value 'x' for option -b\n"},
                      BadCommandLine{{"-s", "-1"}, "ERROR: invalid value '-1' for option -s\n"},
                      BadCommandLine{{"-a", "99999999999"}, "ERROR: invalid value '99999999999' for option -a\n"},
                      BadCommandLine{{"-t", ""}, "ERROR: invalid value '' for option -t\n"},
                      BadCommandLine{{"-P", "0"}, "ERROR: invalid value '0' for option -P\n"},
                      BadCommandLine{{"-P", "5us"}, "ERROR: invalid value '5us' for option -P\n"},
                      BadCommandLine{{"-D", "-0.1"}, "ERROR: invalid value '-0.1' for option -D\n"},
                      BadCommandLine{{"-W", "0.6"}, "ERROR: invalid value '0.6' for option -W\n"},
                      BadCommandLine{{"-F", "1.5"}, "ERROR: invalid value '1.5' for option -F\n"},
                      BadCommandLine{{"-F", "nan"}, "ERROR: invalid value 'nan' for option -F\n"},
                      BadCommandLine{{"-z"}, "ERROR: unknown option -z\n"},
                      BadCommandLine{{"extra"}, "ERROR: unexpected argument 'extra'\n"}));

// Cannot be a case of CommandLineErrors, which appends "-o" and a path to the arguments: the
// option would then find a value after it.
TEST(CommandLine, OptionWithoutValueIsAnError) {
  const ProgramOutput r = run_pipeline({"-o"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, StartsWith("ERROR: option -o needs a value\n"));
}

// Usage asked for goes to standard output with status 0, unlike the errors above. The default
// directory it names is the one the rerun test looks into.
TEST(CommandLine, HelpPrintsTheUsageAndRunsNothing) {
  const ProgramOutput r = run_pipeline({"-h"});
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, StartsWith("Usage: "));
  EXPECT_THAT(r.out, HasSubstr("  -o DIR    output directory (default ravix-run)\n"));
  EXPECT_EQ(r.err, "");
}

}  // namespace
