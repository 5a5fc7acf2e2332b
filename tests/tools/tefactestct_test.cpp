// Black-box runs of ravix_tefactestct on a generated full-size data set.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>

#include "tool_harness.h"

namespace tools_test {
namespace {

// These sizes fix the argument count as well: two corner-turned files of 22 beams each plus one
// file per channel make 22 paths.
constexpr int kBeams = 44;
constexpr int kChannels = 20;
constexpr int kSamples = 3072;
constexpr size_t kHeaderBytes = 4096;

const std::string kUsage =
    "ravix_tefactestct [options] ctfile1 ctfile2 chan_files\n"
    " -v              be verbose\n";
const std::string kProgress = "allocating memory\nseeking past ascii headers\nreading data\n";

// Every value names its beam, channel and sample; the channel files hold it
// plus one half, so each printed value shows which file it came from.
float corner_turned_value(int beam, int chan, int samp) {
  // No two samples share a value, since chan * 4000 + samp is at most 79071, below the beam step
  // of 100000. The largest value, 4379071, is below 2^23, so a float still holds it exactly after
  // one half is added.
  return static_cast<float>(beam * 100000 + chan * 4000 + samp);
}

std::string with_header(const std::vector<float>& data) {
  std::string header = "HEADER_VERSION 1.0\nNBEAM 44\n";
  // The text is shorter than the header, so this pads it with spaces to exactly 4096 bytes and the
  // data starts at that offset.
  header.resize(kHeaderBytes, ' ');
  return header + std::string(reinterpret_cast<const char*>(data.data()), data.size() * sizeof(float));
}

void append_number(std::string& text, long long value) {
  // The longest 64-bit value takes 20 characters with its sign. to_chars writes no terminator, so
  // the end pointer marks what to append.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  text.append(digits, end);
}

// Appends the line the listing holds for one sample, formatted without printf.
void append_expected_line(std::string& text, int beam, int chan, int samp) {
  // Beam 1, channel 2, sample 3 give 108003, listed as ct=108003.000000 ch=108003.500000. The
  // value is whole, so the cast loses nothing and the fractions can be fixed text.
  const long long v = static_cast<long long>(corner_turned_value(beam, chan, samp));
  text += "ibeam=";
  append_number(text, beam);
  text += " ichan=";
  append_number(text, chan);
  text += " isamp=";
  append_number(text, samp);
  text += " ct=";
  append_number(text, v);
  text += ".000000 ch=";
  append_number(text, v);
  text += ".500000\n";
}

// Everything the program writes for the data set, progress lines included.
std::string expected_listing() {
  std::string expected = kProgress + "comparing data\n";
  // About one line's length for each of the 2703360 samples, which spares the string repeated
  // regrowth while it is filled.
  expected.reserve(size_t{kBeams} * kChannels * kSamples * 64);
  for (int beam = 0; beam < kBeams; ++beam)
    for (int chan = 0; chan < kChannels; ++chan)
      for (int samp = 0; samp < kSamples; ++samp) append_expected_line(expected, beam, chan, samp);
  return expected;
}

// The data set is written once and shared by the tests of this suite. A test may add files to the
// directory but must leave ct1, ct2 and the ch files as they are, because later tests read them.
class ToolsTefactestctTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/ravix_tefactestct_test_XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = new std::filesystem::path(name);
    for (int file = 0; file < 2; ++file) {
      std::vector<float> ct;
      // ct1 takes beams 0 to 21 and ct2 beams 22 to 43, each ordered by beam, then channel, then
      // sample.
      for (int beam = 22 * file; beam < 22 * (file + 1); ++beam)
        for (int chan = 0; chan < kChannels; ++chan)
          for (int samp = 0; samp < kSamples; ++samp) ct.push_back(corner_turned_value(beam, chan, samp));
      write_file(*dir_ / ("ct" + std::to_string(file + 1)), with_header(ct));
    }
    for (int chan = 0; chan < kChannels; ++chan) {
      // A channel file has no channel axis: its samples follow each other beam by beam, so beam b
      // starts at float b * 3072 of the data.
      std::vector<float> ch;
      for (int beam = 0; beam < kBeams; ++beam)
        for (int samp = 0; samp < kSamples; ++samp) ch.push_back(corner_turned_value(beam, chan, samp) + 0.5f);
      // Bytes beyond the data block are not part of the data set.
      write_file(*dir_ / ("ch" + std::to_string(chan)), with_header(ch) + "trailing bytes");
    }
  }
  static void TearDownTestSuite() {
    std::filesystem::remove_all(*dir_);
    delete dir_;
  }

  // Paths in command-line order. Channel n sits at index n + 2, and the tests below rely on that
  // when they replace a single entry.
  static std::vector<std::string> data_set() {
    std::vector<std::string> paths{(*dir_ / "ct1").string(), (*dir_ / "ct2").string()};
    for (int chan = 0; chan < kChannels; ++chan) paths.push_back((*dir_ / ("ch" + std::to_string(chan))).string());
    return paths;
  }

  static std::filesystem::path* dir_;
};

std::filesystem::path* ToolsTefactestctTest::dir_ = nullptr;

// One test for both runs, so that the large expected listing is built once.
TEST_F(ToolsTefactestctTest, ListsEverySampleBeamMajorFromTheRightFilesWithOrWithoutVerbose) {
  const std::string expected = expected_listing();
  std::vector<std::string> args = data_set();
  for (bool verbose : {false, true}) {
    // args outlives the pass, so the second run is the first command line with -v in front. Both
    // must give the same listing.
    if (verbose) args.insert(args.begin(), "-v");

    const LimitedRun r = run_tool("ravix_tefactestct", args);

    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    // Checked first, so that a listing of the wrong length is reported as two numbers before the
    // contents are compared.
    ASSERT_EQ(r.err.size(), expected.size());
    EXPECT_TRUE(r.err == expected);  // not EXPECT_EQ: a diff of 130 MB helps nobody
    // Beam 22 starts the second corner-turned file.
    EXPECT_NE(r.err.find("\nibeam=22 ichan=0 isamp=0 ct=2200000.000000 ch=2200000.500000\n"), std::string::npos);
  }
}

TEST_F(ToolsTefactestctTest, WrongArgumentCountOpensNothing) {
  std::vector<std::string> args(21, "/nonexistent/file");
  // 21 and 23 lie on either side of the required count, and 0 is the bare command. None of the
  // paths exists, so an attempt to open one would change the error text.
  for (size_t count : {21u, 23u, 0u}) {
    args.resize(count, "/nonexistent/file");
    const LimitedRun r = run_tool("ravix_tefactestct", args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ERROR: 22 command line arguments are required\n\n");
    EXPECT_EQ(r.out, kUsage);
  }
}

TEST_F(ToolsTefactestctTest, HelpOrUnknownOptionPrintsUsage) {
  EXPECT_EQ(kUsage.size(), 83u);
  for (const char* option : {"-h", "-z"}) {
    std::vector<std::string> args = data_set();
    // The option comes after three file names, so it must be recognised among the positionals and
    // not just in front of them.
    args.insert(args.begin() + 3, option);
    const LimitedRun r = run_tool("ravix_tefactestct", args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kUsage);
  }
}

TEST_F(ToolsTefactestctTest, FirstFileThatCannotBeOpenedIsNamed) {
  std::vector<std::string> args = data_set();
  // Index 4 is channel 2 and index 9 is channel 7. Both are missing, and the exact match on the
  // error text requires that only the earlier one is reported.
  args[4] = (*dir_ / "missing2").string();
  args[9] = (*dir_ / "missing7").string();

  const LimitedRun r = run_tool("ravix_tefactestct", args);

  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ERROR: could not open " + args[4] + " for reading\n");
  EXPECT_EQ(r.out, "");
}

TEST_F(ToolsTefactestctTest, FileTooShortForItsDataPrintsNoValue) {
  struct Case {
    size_t file;
    std::string contents;
    size_t data_bytes;
  };
  const std::string full_channel = with_header(std::vector<float>(kBeams * kSamples));
  // The cases are a channel file one byte short of its 540672 data bytes, a corner-turned file
  // that ends inside its header, and an empty last file. The expected text includes "reading
  // data", so even a file without a full header has to fail at the read and not at the seek.
  const std::vector<Case> cases{
      {7, full_channel.substr(0, full_channel.size() - 1), size_t{kBeams} * kSamples * 4},
      {1, "short header", size_t{22} * kChannels * kSamples * 4},
      {21, "", size_t{kBeams} * kSamples * 4},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = data_set();
    args[c.file] = (*dir_ / "short").string();
    // Each case overwrites the same "short" file, which is not part of the shared data set.
    write_file(args[c.file], c.contents);

    const LimitedRun r = run_tool("ravix_tefactestct", args);

    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, kProgress + "ERROR: failed to read " + std::to_string(c.data_bytes) +
                         " bytes after the 4096-byte header of " + args[c.file] + "\n");
  }
}

TEST_F(ToolsTefactestctTest, InputThatCannotSeekPastItsHeaderNamesTheCause) {
  const std::string fifo = (*dir_ / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Held open for reading and writing, so that the program's open never blocks.
  const int fifo_fd = open(fifo.c_str(), O_RDWR);
  ASSERT_GE(fifo_fd, 0);
  struct Case {
    size_t file;
    std::string path;
    std::string cause;
  };
  // A device accepts the seek without moving and sets no error number; a
  // FIFO refuses it.
  const std::vector<Case> cases{{3, "/dev/zero", "not a seekable regular file"}, {5, fifo, "Illegal seek"}};
  for (const Case& c : cases) {
    std::vector<std::string> args = data_set();
    args[c.file] = c.path;

    const LimitedRun r = run_tool("ravix_tefactestct", args);

    // "reading data" is absent from the expected text: the run has to stop while it is seeking,
    // before it reads from any input.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "allocating memory\nseeking past ascii headers\nERROR: could not seek past the header of " +
                         c.path + ": " + c.cause + "\n");
  }
  close(fifo_fd);
  unlink(fifo.c_str());
}

}  // namespace
}  // namespace tools_test
