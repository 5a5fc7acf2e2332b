// The pipeline's other sources as a black box: a recording made with -R and
// replayed with -i, real voltage files read with -i, and live capture with -l of a stream from ravix_sender
// on loopback (whole, with gaps, and cut short by SIGINT).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "program_harness.h"
#include "udp_packets.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using Clock = std::chrono::steady_clock;

// 8 antennas, 4 channels, blocks of 2048 samples: 128 packets per block.
const std::vector<std::string> kSmall = {"-q", "-a", "8", "-c", "4", "-n", "2048"};
// At 8 antennas, 4 channels and 2 bytes a complex sample, a block of 2048 samples is 131072 bytes,
// which fills 128 payloads of 1024 bytes. It must change along with kSmall, since the expected
// packet counts and the gap positions rest on it.
constexpr uint64_t kPacketsPerBlock = 128;

// Takes `a` by value, so a shared list such as kSmall stays as it was; the options in `more`
// follow those in `a`.
std::vector<std::string> args(std::vector<std::string> a, const std::vector<std::string> &more) {
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

// Every file a run wrote except its report and the tools' log (they name
// the source and the times), relative to the output directory.
std::set<std::string> product_files(const std::string &dir) {
  // A sorted set, so that two runs compare equal whatever order the directory iterator visits
  // their files in.
  std::set<std::string> files;
  for (const auto &e : fs::recursive_directory_iterator(dir)) {
    const std::string rel = fs::relative(e.path(), dir).string();
    // The names are compared as relative paths, so just the top-level report, log and lock file
    // are left out; a file of the same name in a subdirectory would still count as a product.
    if (e.is_regular_file() && rel != "report.md" && rel != "tools.log" && rel != ".ravix_pipeline.lock")
      files.insert(rel);
  }
  return files;
}

// The run went through every stage, whatever its checks of the synthetic
// sky found.
bool completed(int status) { return status == 0 || status == 2; }

// Compares the file names both ways, then the contents byte by byte. The floor of 30 files keeps
// two nearly empty runs from passing as equal.
void expect_same_products(const std::string &a, const std::string &b) {
  const std::set<std::string> files = product_files(a);
  EXPECT_GT(files.size(), 30u);
  EXPECT_EQ(product_files(b), files);
  // The comparison sits inside EXPECT_TRUE so that a mismatch prints the file's name and not two
  // binary files.
  for (const std::string &f : files) EXPECT_TRUE(read_whole_file(a + "/" + f) == read_whole_file(b + "/" + f)) << f << " differs";
}

// A program started in the background, what it writes to standard error at
// hand while it runs.
class Background {
 public:
  Background(const std::string &program, const std::vector<std::string> &args) : run_(program, args, "") {}

  // The first match of `pattern` in its standard error, waiting up to
  // `limit` for it; empty when it did not come.
  std::string wait_for(const std::regex &pattern, std::chrono::seconds limit) const {
    // The pattern needs a capture group: the text of group 1 is what is returned, and without a
    // group a match would look like a timeout.
    const auto end = Clock::now() + limit;
    std::smatch m;
    // The output is searched once before the clock is looked at, so text already written is found
    // even with a limit of zero. Each round searches everything written so far, so a line that
    // arrived in pieces is still matched.
    do {
      const std::string err = run_.err_so_far();
      if (std::regex_search(err, m, pattern)) return m[1].str();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (Clock::now() < end);
    return "";
  }

  std::string err() const { return run_.err_so_far(); }

  void signal(int sig) const {
    // kill() takes 0 or a negative pid as a process group or as every process it may signal, the
    // test itself included, so the signal goes out for a real pid alone.
    if (run_.pid() > 0) kill(run_.pid(), sig);
  }

  // Its exit status, waiting up to `limit`; -1 when it did not end (then
  // it is killed).
  int finish(std::chrono::seconds limit) { return run_.wait(limit).status; }

 private:
  StartedRun run_;
};

const std::string kPipeline = std::string(RAVIX_BUILD_DIR) + "/pipeline/ravix_pipeline";
const std::string kSender = std::string(RAVIX_BUILD_DIR) + "/pipeline/ravix_sender";

// The pipeline listening on a free loopback port, and the port.
struct LivePipeline {
  // Declared before `port`, because the program must be running before its output can name the
  // port.
  Background program;
  std::string port;
  explicit LivePipeline(const std::vector<std::string> &args) : program(kPipeline, args) {
    // With port 0 the system picks a free port, known from this line alone. Waiting for it also
    // holds the sender back until the pipeline says it listens. After 30 seconds without the line
    // the port stays empty, which the tests must check before they send.
    port = program.wait_for(std::regex("listening on 127\\.0\\.0\\.1:([0-9]+)"), std::chrono::seconds(30));
  }
};

// Blocks until the sender has ended and returns its exit status, or -1 after 60 seconds; the
// pipeline goes on capturing in its own process meanwhile.
int send_stream(const std::vector<std::string> &args) {
  Background sender(kSender, args);
  return sender.finish(std::chrono::seconds(60));
}

// Returns the second cell of the first table row whose first cell is `row`: "| lost | 5 |" gives
// "5". `row` goes into the regular expression unescaped, so it must hold no special characters. A
// missing row gives an empty string, which fails a comparison with a number.
std::string report_value(const std::string &report, const std::string &row) {
  std::smatch m;
  const std::regex pattern("\\| " + row + " \\| ([^|]*) \\|");
  return std::regex_search(report, m, pattern) ? m[1].str() : "";
}

// The metadata the recorded run was given travel in the recording: a
// replay without the options writes the same headers.
TEST(RecordAndReplay, ReplayCarriesTheRecordedMetadata) {
  const std::string dir = fresh_directory("record_replay_metadata");
  // Kept beside the output directories and not inside one, or it would count as a product of that
  // run.
  const std::string recording = dir + "/stream.rec";
  const ProgramOutput recorded =
      run_pipeline(args(kSmall, {"-b", "1", "-o", dir + "/direct", "-R", recording, "--freq", "400", "--sideband",
                                 "lower", "--mjd", "59000.125", "--source", "PSR_J0000+00", "--ra", "01:02:03.4"}));
  ASSERT_TRUE(completed(recorded.status)) << recorded.err;
  const ProgramOutput replayed = run_pipeline({"-q", "-i", recording, "-o", dir + "/replay"});
  // The direct run may end with 0 or 2, but the replay must end with the same one of the two.
  ASSERT_EQ(replayed.status, recorded.status) << replayed.err;
  // Metadata that was lost would show here as differing bytes in the products that carry it. The
  // report is not part of this comparison, so its text is checked separately below.
  expect_same_products(dir + "/direct", dir + "/replay");
  const std::string report = read_whole_file(dir + "/replay/report.md");
  EXPECT_THAT(report, HasSubstr("Metadata, from the header of the packet recording " + recording));
  EXPECT_THAT(report, HasSubstr("lower sideband (band centre 400.000000 MHz)"));
  // Reached when no ASSERT failed; after a failed one the test returns early and its directory
  // stays for inspection.
  fs::remove_all(dir);
}

TEST(RecordAndReplay, ReplayGivesByteIdenticalProducts) {
  const std::string dir = fresh_directory("record_replay");
  const std::string recording = dir + "/stream.rec";
  const ProgramOutput recorded = run_pipeline(args(kSmall, {"-b", "2", "-o", dir + "/direct", "-R", recording}));
  ASSERT_TRUE(completed(recorded.status)) << recorded.err;
  // Options of the replay that disagree with the recording give way to it.
  const ProgramOutput replayed = run_pipeline({"-q", "-a", "3", "-b", "7", "-i", recording, "-o", dir + "/replay"});
  ASSERT_EQ(replayed.status, recorded.status) << replayed.err;
  expect_same_products(dir + "/direct", dir + "/replay");

  const std::string file = read_whole_file(recording);
  // With no metadata options given, the header holds the defaults; the sampling time is the
  // inverse of the channel width, 1 / 75 MHz = 1.333e-08 s.
  const std::string first_line =
      "RAVIX-PACKETS 1 nant=8 nchan=4 ndat=2048 nblock=2 seed=1 chan0_mhz=1200 chan_bw_mhz=75 "
      "tsamp_s=1.3333333333333332e-08 mjd=60676 raj=0 dej=0 source=RAVIX_SYNTH_SRC\n";
  // An ASSERT, because the substr at the end of this line would throw on a file shorter than it.
  ASSERT_EQ(file.substr(0, first_line.size()), first_line);
  // 256 packets of 16 + 1024 bytes, each behind its 4-byte length.
  EXPECT_EQ(file.size(), first_line.size() + 256 * (4 + 16 + 1024));
  // The length is little-endian: 0x0410 = 1040 = 16 + 1024. The explicit count of 4 keeps the two
  // zero bytes, at which a plain literal would end.
  EXPECT_EQ(file.substr(first_line.size(), 4), std::string("\x10\x04\x00\x00", 4));
  EXPECT_FALSE(fs::exists(dir + "/.stream.rec.partial"));
  const std::string report = read_whole_file(dir + "/replay/report.md");
  EXPECT_THAT(report, HasSubstr("replayed from a packet recording"));
  // Two blocks of 128 packets.
  EXPECT_EQ(report_value(report, "received"), "256");
  fs::remove_all(dir);
}

TEST(RecordAndReplay, DamagedRecordingsAreRefused) {
  const std::string dir = fresh_directory("damaged_recording");
  struct Case {
    const char *name;
    std::string contents;
    const char *error;
  };
  // A valid header, so that the two cases cut short below fail on what follows it: one promises
  // 1040 bytes and holds 3, the other has 2 of the 4 bytes of a length.
  const std::string header = "RAVIX-PACKETS 1 nant=8 nchan=4 ndat=2048 nblock=2 seed=1\n";
  const std::vector<Case> cases = {
      {"neither a recording nor a voltage file", "hello\n", "no DADA, GUPPI or VDIF header"},
      {"a recording's first word only", "RAVIX-PACKETS 1 nant=8\n", "is not a packet recording"},
      {"cut inside a packet", header + std::string("\x10\x04\x00\x00", 4) + "abc", "ends inside a packet"},
      {"cut inside a length", header + std::string("\x10\x04", 2), "damaged packet recording"},
      {"sizes the pipeline refuses", "RAVIX-PACKETS 1 nant=999 nchan=4 ndat=2048 nblock=2 seed=1\n", "antenna count"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the pipeline opens it; opening it again replaces the previous case's contents.
    std::ofstream(dir + "/in.rec", std::ios::binary) << c.contents;
    const ProgramOutput r = run_pipeline({"-q", "-i", dir + "/in.rec", "-o", dir + "/out"});
    // Status 1 is a refusal, unlike the 2 that completed() accepts from a run that went through.
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr(c.error));
    EXPECT_FALSE(fs::exists(dir + "/out/report.md"));
    fs::remove_all(dir + "/out");
  }
  fs::remove_all(dir);
}

// The sample files that PyPI's baseband ships, in the project's Python
// environment (scripts/install-deps.sh).
std::string baseband_sample(const std::string &name) {
  const fs::path lib = fs::path(RAVIX_SOURCE_DIR) / ".venv" / "lib";
  // Iterating over a directory that does not exist would throw; an empty result lets the caller
  // skip its test instead.
  if (!fs::is_directory(lib)) return "";
  // The directory below lib is named after the Python version, so each one is tried.
  for (const auto &python : fs::directory_iterator(lib)) {
    const fs::path f = python.path() / "site-packages" / "baseband" / "data" / name;
    if (fs::is_regular_file(f)) return f.string();
  }
  return "";
}

struct RealFile {
  const char *name;
  const char *description;
  uint32_t blocks;
};

class RealData : public ::testing::TestWithParam<RealFile> {};

// Runs a real recording with no size options, so the shape and source in the report must come from
// the file itself.
TEST_P(RealData, GoesThroughEveryStageToReportPlotsAndFilterbanks) {
  const RealFile &c = GetParam();
  const std::string input = baseband_sample(c.name);
  if (input.empty()) GTEST_SKIP() << "baseband's sample files are not installed (scripts/install-deps.sh)";
  const std::string dir = fresh_directory(std::string("real_") + c.name);
  const ProgramOutput r = run_pipeline({"-q", "-i", input, "-o", dir});
  // Status 2 will not do here, unlike in the runs on the synthetic sky.
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string report = read_whole_file(dir + "/report.md");
  EXPECT_THAT(report, HasSubstr(c.description));
  EXPECT_THAT(report, HasSubstr("checks against injected truth (delays, excision, fan beam, tied beam) do not apply"));
  EXPECT_THAT(report, ::testing::Not(HasSubstr("FAIL")));
  EXPECT_THAT(report, ::testing::Not(HasSubstr("## Interference")));
  EXPECT_THAT(report, HasSubstr(std::to_string(c.blocks) + " blocks of "));
  for (const std::string f : {"beams/fan00.fil", "beams/fan23.fil", "beams/tied.fil", "beams/tied.dada"}) {
    EXPECT_TRUE(fs::is_regular_file(dir + "/" + f)) << f;
    EXPECT_GT(fs::file_size(dir + "/" + f), 300u) << f;
  }
  for (const std::string f : {"plots/bandpass.png", "plots/waterfall.png", "plots/timeseries.png"}) {
    const std::string png = read_whole_file(dir + "/" + f);
    // Guards the check of the file's end: on a file under 8 bytes, size() - 8 would wrap around
    // and substr would throw.
    ASSERT_GT(png.size(), 12u) << f;
    EXPECT_EQ(png.substr(0, 4), "\x89PNG") << f;
    // A PNG ends with an IEND chunk of no data: 4 bytes of length, 4 of type, 4 of checksum. The
    // type therefore starts 8 bytes before the end, and a file cut short lacks it there.
    EXPECT_EQ(png.substr(png.size() - 8, 4), "IEND") << f;
  }
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    BasebandSamples, RealData,
    ::testing::Values(RealFile{"sample.dada", "2 antennas, 1 channels, 3 blocks of 4096 samples (12288 per signal), "
                                              "from the DADA file sample.dada (source 2016+28, centre 320 MHz", 3},
                      RealFile{"sample_puppi.raw", "2 antennas, 4 channels, 1 blocks of 2048 samples (2048 per signal), "
                                                   "from the GUPPI file sample_puppi.raw (source J1810+1744", 1}),
    [](const ::testing::TestParamInfo<RealFile> &info) {
      // GoogleTest does not allow a dot in a parameter's name, so "sample_puppi.raw" becomes
      // "sample_puppi". Two files that differ in extension alone would collide.
      return std::string(info.param.name).substr(0, std::string(info.param.name).find('.'));
    });

TEST(RealData, AFileShorterThanOneBlockIsRefused) {
  const std::string dir = fresh_directory("real_short");
  // A DADA file of 1000 samples of 1 channel and 2 signals.
  std::string header = "HDR_SIZE 4096\nNCHAN 1\nNPOL 2\nNBIT 8\nNDIM 2\nTSAMP 0.0625\nFREQ 320\nBW 16\nMJD_START 60000\n";
  // Pads the header to the HDR_SIZE it declares, so that the samples start at byte 4096. Each
  // sample then takes 4 bytes: 2 signals of 2 eight-bit components.
  header.resize(4096, '\0');
  std::ofstream(dir + "/short.dada", std::ios::binary) << header << std::string(1000 * 4, '\1');
  const ProgramOutput r = run_pipeline({"-q", "-i", dir + "/short.dada", "-o", dir + "/out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("holds 1000 samples, fewer than one block of 2048"));
  fs::remove_all(dir);
}

TEST(SourceOptions, BadSourcesAreRefusedBeforeAnythingIsWritten) {
  const std::string dir = fresh_directory("bad_sources");
  struct Case {
    std::vector<std::string> args;
    const char *error;
  };
  // A port above 65535, an address without a port, a host name in place of an address, and two
  // sources at once. Each case needs at least two arguments, as the trace below reads the second.
  const std::vector<Case> cases = {
      {{"-l", "99999"}, "ERROR: invalid value '99999' for option -l\n"},
      {{"-l", "127.0.0.1:"}, "ERROR: invalid value '127.0.0.1:' for option -l\n"},
      {{"-l", "localhost:9000"}, "ERROR: invalid value 'localhost:9000' for option -l\n"},
      {{"-l", "9000", "-i", "x.rec"}, "ERROR: -l and -i are two sources; give one of them\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.args[1]);
    const ProgramOutput r = run_pipeline(args(c.args, {"-o", dir + "/out"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, ::testing::StartsWith(c.error));
    EXPECT_FALSE(fs::exists(dir + "/out"));
  }
  fs::remove_all(dir);
}

TEST(LiveCapture, SenderOnLoopbackGivesTheProductsOfTheDirectRun) {
  const std::string dir = fresh_directory("live_whole");
  // The direct run comes first and sets both the exit status and the products that the live run
  // must reproduce.
  const ProgramOutput direct = run_pipeline(args(kSmall, {"-b", "2", "-o", dir + "/direct"}));
  ASSERT_TRUE(completed(direct.status)) << direct.err;
  LivePipeline live(args(kSmall, {"-b", "2", "-o", dir + "/live", "-l", "127.0.0.1:0"}));
  ASSERT_FALSE(live.port.empty()) << live.program.err();
  // The sender is given the same shape and block count as the pipeline, since the products are to
  // match byte for byte.
  EXPECT_EQ(send_stream({"-a", "8", "-c", "4", "-n", "2048", "-b", "2", live.port}), 0);
  EXPECT_EQ(live.program.finish(std::chrono::seconds(60)), direct.status) << live.program.err();
  expect_same_products(dir + "/direct", dir + "/live");
  const std::string report = read_whole_file(dir + "/live/report.md");
  EXPECT_THAT(report, HasSubstr("captured on 127.0.0.1:" + live.port));
  EXPECT_EQ(report_value(report, "lost"), "0");
  EXPECT_EQ(report_value(report, "dropped by the kernel"), "0");
  fs::remove_all(dir);
}

struct GapCase {
  const char *name;
  std::string gaps;  // the sender's -g
  uint64_t lost;
  // Losses of each block in stream order; they add up to `lost`.
  std::string per_block;
};

class LiveGaps : public ::testing::TestWithParam<GapCase> {};

TEST_P(LiveGaps, AreReportedWithTheExactNumberOfPacketsLost) {
  const GapCase &c = GetParam();
  const std::string dir = fresh_directory(std::string("live_gaps_") + c.name);
  LivePipeline live(args(kSmall, {"-b", "3", "-o", dir + "/live", "-l", "127.0.0.1:0"}));
  ASSERT_FALSE(live.port.empty()) << live.program.err();
  EXPECT_EQ(send_stream({"-a", "8", "-c", "4", "-n", "2048", "-b", "3", "-g", c.gaps, live.port}), 0);
  // Even one lost packet must make the run end with 2, while it still writes its report.
  EXPECT_EQ(live.program.finish(std::chrono::seconds(60)), 2) << live.program.err();
  const std::string report = read_whole_file(dir + "/live/report.md");
  EXPECT_EQ(report_value(report, "lost"), std::to_string(c.lost));
  // Three blocks make 384 packets, so 5 lost leave 379 received.
  EXPECT_EQ(report_value(report, "received"), std::to_string(3 * kPacketsPerBlock - c.lost));
  EXPECT_THAT(report, HasSubstr("packets lost per block: " + c.per_block + "."));
  fs::remove_all(dir);
}

// A packet's block is its number divided by 128: 126 and 127 fall in block 0 and 128 to 130 in
// block 1, hence "2 3 0". Packet 383 is the last of the stream, so nothing after it can reveal
// that it is missing.
INSTANTIATE_TEST_SUITE_P(
    Streams, LiveGaps,
    ::testing::Values(GapCase{"FirstPacket", "0", 1, "1 0 0"},
                      GapCase{"AcrossABlockBoundary", "126,127,128,129,130", 5, "2 3 0"},
                      GapCase{"LastPacket", "383", 1, "0 0 1"},
                      GapCase{"AWholeBlock", "128,129,130,131,132,133,134,135,136,137,138,139,140,141,142,143,144,145,"
                              "146,147,148,149,150,151,152,153,154,155,156,157,158,159,160,161,162,163,164,165,166,"
                              "167,168,169,170,171,172,173,174,175,176,177,178,179,180,181,182,183,184,185,186,187,"
                              "188,189,190,191,192,193,194,195,196,197,198,199,200,201,202,203,204,205,206,207,208,"
                              "209,210,211,212,213,214,215,216,217,218,219,220,221,222,223,224,225,226,227,228,229,"
                              "230,231,232,233,234,235,236,237,238,239,240,241,242,243,244,245,246,247,248,249,250,"
                              "251,252,253,254,255",
                              128, "0 128 0"}),
    [](const ::testing::TestParamInfo<GapCase> &info) { return std::string(info.param.name); });

TEST(LiveCapture, SigintLeavesCompleteProductsOfTheFinishedBlocks) {
  const std::string dir = fresh_directory("live_sigint");
  LivePipeline live(args(kSmall, {"-b", "8", "-o", dir + "/live", "-l", "127.0.0.1:0"}));
  ASSERT_FALSE(live.port.empty()) << live.program.err();
  // Three of the eight blocks, at 256 packets a second (a block every half
  // second), then the signal: the sender's end, not a guess of how far a
  // loaded machine got, says that blocks were finished before it.
  ASSERT_EQ(send_stream({"-a", "8", "-c", "4", "-n", "2048", "-b", "3", "-r", "256", live.port}), 0);
  live.program.signal(SIGINT);
  const int status = live.program.finish(std::chrono::seconds(60));
  EXPECT_TRUE(completed(status)) << live.program.err();
  const std::string report = read_whole_file(dir + "/live/report.md");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(report, m, std::regex("the capture stopped after ([0-9]+) finished blocks")))
      << report;
  // The count is read from the report and not taken to be 3, and the direct run below is sized by
  // it.
  const int finished = std::stoi(m[1].str());
  EXPECT_GE(finished, 1);
  // Eight were asked for, so fewer shows that the signal ended the capture.
  EXPECT_LT(finished, 8);
  // A direct run of that many blocks writes the same files, and each is
  // whole: binary products of the same size, tables of the same rows of
  // antennas and channels, images that end.
  const ProgramOutput direct = run_pipeline(args(kSmall, {"-b", std::to_string(finished), "-o", dir + "/direct"}));
  ASSERT_TRUE(completed(direct.status)) << direct.err;
  const std::set<std::string> files = product_files(dir + "/direct");
  EXPECT_EQ(product_files(dir + "/live"), files);  // nothing else, no partial file
  for (const std::string &f : files) {
    const std::string live_file = read_whole_file(dir + "/live/" + f);
    const std::string direct_file = read_whole_file(dir + "/direct/" + f);
    const std::string extension = fs::path(f).extension().string();
    if (extension == ".png") {
      EXPECT_EQ(live_file.substr(0, 4), "\x89PNG") << f;
      // Keeps size() - 8 in the next line from wrapping around on a short file.
      ASSERT_GE(live_file.size(), 12u) << f;
      EXPECT_EQ(live_file.substr(live_file.size() - 8, 4), "IEND") << f;
    } else if (f == "products/excision.csv") {
      // Just the heading line is compared for this table, so its number of rows may differ between
      // the runs. This branch has to come before the general one for .csv, which would compare the
      // rows.
      EXPECT_EQ(live_file.substr(0, live_file.find('\n')), direct_file.substr(0, direct_file.find('\n')));
    } else if (extension == ".csv") {
      // Counts line ends, so the values may differ, but a missing row or a last line cut before
      // its end shows.
      EXPECT_EQ(std::count(live_file.begin(), live_file.end(), '\n'),
                std::count(direct_file.begin(), direct_file.end(), '\n')) << f;
    } else {
      EXPECT_EQ(live_file.size(), direct_file.size()) << f;
    }
  }
  // The stream's length in the report is that of the finished blocks, not of the eight asked for:
  // 3 finished blocks give 384, not 1024.
  EXPECT_EQ(report_value(report, "in the stream"), std::to_string(finished * kPacketsPerBlock));
  fs::remove_all(dir);
}

}  // namespace
