// ravix_convert run as a user runs it: exit status, messages, and the exact
// bytes of the files it writes (or that it writes none on an error).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ravix_formats.h"
#include "recording_files.h"
#include "support/limited_run.h"

namespace {

using namespace ravix_test;

using ProgramRun = LimitedRun;

// Runs the built program with an empty last argument to run_limited; the status, standard output
// and standard error of the run are what the tests look at.
ProgramRun convert(const std::vector<std::string>& args) {
  return run_limited(RAVIX_BUILD_DIR "/formats/convert/ravix_convert", args, "");
}

// A GUPPI recording of 4 channels x 2 signals and 5 tagged frames.
std::string guppi_file() {
  // Samples go in as a GUPPI block stores them: channel slowest, then time, then signal, with the
  // two parts of a sample side by side. That makes 4 * 5 * 2 * 2 = 80 bytes.
  std::string data;
  for (unsigned c = 0; c < 4; ++c)
    for (uint64_t t = 0; t < 5; ++t)
      for (unsigned s = 0; s < 2; ++s) {
        data += char(tagged(t, c, s).first);
        data += char(tagged(t, c, s).second);
      }
  const std::string path = temp_path("in.raw");
  write_file(path, guppi_header(guppi_keys(4, 4, 5, 0)) + data);
  return path;
}

std::string bytes_of(const std::vector<int8_t>& v) { return std::string(v.begin(), v.end()); }

struct Refused {
  const char* name;
  std::vector<std::string> args;  // IN and OUT are appended unless the case gives them
  const char* message;
  // False passes args as they stand, which lets the first case run without IN and OUT.
  bool with_files;
};

TEST(ConvertProgram, RefusalsWriteNothing) {
  const std::string in = guppi_file();
  const std::string bad = temp_path("bad.dada");
  // The data bytes are there so that the zero channel count is the only thing wrong with this
  // file.
  write_file(bad, dada_header(with(dada_keys(2, 2), "NCHAN", "0")) + std::string(32, 0));
  const Refused cases[] = {
      {"no files", {}, "need IN and OUT", false},
      {"unknown option", {"-x"}, "unknown option", true},
      {"shape half given", {"-c", "4"}, "-c and -s go together", true},
      {"count not a number", {"-t", "two"}, "-t needs a whole number", true},
      {"count zero", {"-F", "0"}, "-F needs a whole number from 1", true},
      {"rate not positive", {"-r", "-5"}, "-r needs a positive sample rate", true},
  };
  // Command-line mistakes: the message must come with the usage text. The input is a good
  // recording, so the option alone causes the refusal.
  for (const Refused& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string out = temp_path("out.fil");
    // An output left by an earlier case or run would make the check for a missing file fail.
    std::filesystem::remove(out);
    std::vector<std::string> args = k.args;
    if (k.with_files) args.insert(args.end(), {in, out});
    const ProgramRun r = convert(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(std::string("ERROR: ") + k.message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("usage: ravix_convert"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  struct FileRefusal {
    const char* name;
    std::vector<std::string> args;
    std::string out;
    std::string message;
  };
  // Mistakes that show only once the files are looked at. Each args ends with the input, and the
  // loop appends the output. The good input has 4 channels, which 3 does not divide, and 5 frames,
  // so offset 6 lies beyond them.
  const FileRefusal file_cases[] = {
      {"bad header", {bad}, temp_path("o.raw"), bad + ": NCHAN:"},
      {"unknown output type", {in}, temp_path("o.txt"), "unknown output type"},
      {"channel sum not dividing", {"-F", "3", in}, temp_path("o.fil"), "-F must divide"},
      {"time sum on voltages", {"-t", "2", in}, temp_path("o.raw"), "-t and -F apply to .fil outputs only"},
      {"offset past the end", {"-o", "6", in}, temp_path("o.raw"), "frame 6 is past the end (5 frames)"},
  };
  for (const FileRefusal& k : file_cases) {
    SCOPED_TRACE(k.name);
    std::filesystem::remove(k.out);
    std::vector<std::string> args = k.args;
    args.push_back(k.out);
    const ProgramRun r = convert(args);
    EXPECT_EQ(r.status, 1);
    // rfind with position 0 matches only at the start, so nothing may be printed before the error.
    EXPECT_EQ(r.err.rfind("ERROR: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(k.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("wrote"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(k.out));
  }
}

TEST(ConvertProgram, HelpGoesToStandardOutput) {
  const ProgramRun r = convert({"-h"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("usage: ravix_convert", 0), 0u) << r.out;
  EXPECT_TRUE(r.err.empty()) << r.err;
}

TEST(ConvertProgram, RawIsExactlyTheFramesRead) {
  const std::string in = guppi_file();
  const std::string out = temp_path("part.raw");
  // Frames count from 0, so this takes frames 1, 2 and 3 of the five and leaves out one at each
  // end.
  const ProgramRun r = convert({"-o", "1", "-n", "3", in, out});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "wrote " + out + ": 3 frames of 4 channels x 2 signals\n");
  // The whole file is compared, so a header or any extra byte would fail. The frames are expected
  // one after another, unlike the channel-by-channel order of the input.
  EXPECT_EQ(read_file(out), bytes_of(tagged_tfs(1, 3, 4, 2)));
}

// Power summed over both signals, 2 frames and 2 channels per value; the
// fifth frame does not make a whole sum and is left out.
TEST(ConvertProgram, FilterbankDataAreTheSums) {
  const std::string in = guppi_file();
  const std::string out = temp_path("sum.fil");
  const ProgramRun r = convert({"-t", "2", "-F", "2", in, out});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "wrote " + out + ": 2 spectra of 2 channels\n");
  std::vector<float> expected;
  // Values are expected spectrum by spectrum with the channel group fastest. Spectrum 1, group 1
  // sums frames 2 and 3, channels 2 and 3 and both signals: eight powers.
  for (uint64_t spectrum = 0; spectrum < 2; ++spectrum)
    for (unsigned group = 0; group < 2; ++group) {
      float sum = 0;
      for (uint64_t t = spectrum * 2; t < spectrum * 2 + 2; ++t)
        for (unsigned c = group * 2; c < group * 2 + 2; ++c)
          for (unsigned s = 0; s < 2; ++s) {
            const auto [re, im] = tagged(t, c, s);
            // With 8-bit parts a power is at most 32768 and eight of them at most 262144, well
            // below 2^24. Float holds every such sum exactly whatever the order of adding, which
            // is why the comparison below can ask for equality.
            sum += float(re * re + im * im);
          }
      expected.push_back(sum);
    }
  // The header's values are checked against pysigproc by the oracle tests;
  // here the data must follow it directly.
  const std::string file = read_file(out);
  const size_t data_bytes = expected.size() * sizeof(float);
  // Stops the test before the subtraction below could wrap around on a short file.
  ASSERT_GT(file.size(), data_bytes);
  std::vector<float> got(expected.size());
  std::memcpy(got.data(), file.data() + file.size() - data_bytes, data_bytes);
  EXPECT_EQ(got, expected);
  // 10 is the length of "HEADER_END": the 16 data bytes must start right after that keyword.
  EXPECT_EQ(file.find("HEADER_END") + 10, file.size() - data_bytes);
}

TEST(ConvertProgram, MetadataLines) {
  const ProgramRun r = convert({"-i", guppi_file()});
  EXPECT_EQ(r.status, 0) << r.err;
  // The whole text is compared, so the order of the lines and the number format are fixed too. The
  // sample time is 1e-6 printed with 17 significant digits, enough to read back the same double.
  EXPECT_EQ(r.out,
            "format=guppi\nnchan=4\nnsig=2\nnbit=8\nfreq_mhz=1500\nchan_bw_mhz=50\ntsamp_s=9.9999999999999995e-07\n"
            "mjd_start=60000.5\nsource=B0329+54\nnsamp=5\nmissing=0\nreal_input=0\n");
}

}  // namespace
