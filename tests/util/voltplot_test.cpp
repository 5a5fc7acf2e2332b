// Black-box runs of the ravix_voltplot program: exit status, exact messages
// and the image files it writes.
#include "formats/recording_files.h"
#include "png_reader.h"
#include "ravix_formats.h"
#include "ravix_util.h"
#include "support/limited_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

#include <cctype>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string program = std::string(RAVIX_BUILD_DIR) + "/util/voltplot/ravix_voltplot";
// First line of the help text. Errors of syntax print exactly this line after their message, while
// the output of -h goes on with the options, so the help test compares a prefix.
const std::string usage = "Usage: ravix_voltplot [options] file\n";

using ProgramRun = LimitedRun;

// Gives a test its own scratch directory, so inputs and plots of tests running side by side do not
// collide. Whatever the program leaves there goes with the directory in TearDown.
class UtilVoltplot : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so this has to be a writable array, and dir can take the
    // name only after the call.
    char pattern[] = "/tmp/util_voltplot_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  ProgramRun run(const std::vector<std::string> &args) const { return run_limited(program, args, ""); }

  // Writes a repeatable pattern of signed bytes from -11 to 11: byte 0 is -11, byte 1 is 7 - 11 =
  // -4, and byte 16 is (112 + 1) % 23 - 11 = 10. Meaning comes from the shape options of the run:
  // with -c 4 -a 2 a time sample takes 4 * 2 * 2 = 16 bytes. A second call in one test overwrites
  // the first file.
  std::string write_voltages(size_t bytes) const {
    const std::string path = (dir / "volts.raw").string();
    std::ofstream out(path, std::ios::binary);
    for (size_t i = 0; i < bytes; ++i) out.put(static_cast<char>((i * 7 + i / 16) % 23 - 11));
    return path;
  }

  std::filesystem::path dir;
};

TEST_F(UtilVoltplot, HelpGoesToStandardOutput) {
  const ProgramRun r = run({"-h"});
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, ::testing::StartsWith(usage));
  EXPECT_THAT(r.out, ::testing::HasSubstr("  -f npt "));
  EXPECT_THAT(r.out, ::testing::HasSubstr("  -S first "));
  EXPECT_THAT(r.out, ::testing::HasSubstr("  -N count "));
  EXPECT_THAT(r.out, ::testing::HasSubstr("  -t "));
  EXPECT_EQ(r.err, "");
}

struct BadCommandLine {
  std::vector<std::string> args;
  std::string message;
};

// GoogleTest finds this operator by the type and prints the arguments with it when a case fails.
std::ostream &operator<<(std::ostream &os, const BadCommandLine &c) {
  for (const std::string &a : c.args) os << a << " ";
  return os;
}

class UtilVoltplotBadCommandLine : public UtilVoltplot, public ::testing::WithParamInterface<BadCommandLine> {};

TEST_P(UtilVoltplotBadCommandLine, ExitsWithStatusOneAndAMessage) {
  std::vector<std::string> args = GetParam().args;
  const ProgramRun r = run(args);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, GetParam().message);
  // The cases pass no -o, so this looks for a relative name in the working directory, not for a
  // file under dir.
  EXPECT_FALSE(std::filesystem::exists("voltplot_timeseries.png"));
}

// Malformed options and a wrong number of files bring the usage line; a selection outside the
// shape, an unknown device and file errors print the message alone. Nothing here creates the file
// f, so the option cases also fix the order of checks: options are judged before the input is
// opened. The long -S value is 2^64, one more than a uint64_t holds. In -r 1:4 the upper end is
// itself a channel, hence refused with 4 channels.
INSTANTIATE_TEST_SUITE_P(
    Cases, UtilVoltplotBadCommandLine,
    ::testing::Values(
        BadCommandLine{{}, "ERROR: expected exactly one input file\n" + usage},
        BadCommandLine{{"a", "b"}, "ERROR: expected exactly one input file\n" + usage},
        BadCommandLine{{"-x", "f"}, "ERROR: unknown option -x\n" + usage},
        BadCommandLine{{"-c"}, "ERROR: option -c needs a value\n" + usage},
        BadCommandLine{{"-c", "0", "f"}, "ERROR: bad value '0' for option -c\n" + usage},
        BadCommandLine{{"-a", "-2", "f"}, "ERROR: bad value '-2' for option -a\n" + usage},
        BadCommandLine{{"-b", "257", "f"}, "ERROR: bad value '257' for option -b\n" + usage},
        BadCommandLine{{"-s", "640", "f"}, "ERROR: bad value '640' for option -s\n" + usage},
        BadCommandLine{{"-r", "5:2", "f"}, "ERROR: bad value '5:2' for option -r\n" + usage},
        BadCommandLine{{"-m", "1x", "f"}, "ERROR: bad value '1x' for option -m\n" + usage},
        BadCommandLine{{"-S", "-1", "f"}, "ERROR: bad value '-1' for option -S\n" + usage},
        BadCommandLine{{"-S", "18446744073709551616", "f"},
                       "ERROR: bad value '18446744073709551616' for option -S\n" + usage},
        BadCommandLine{{"-N", "0", "f"}, "ERROR: bad value '0' for option -N\n" + usage},
        BadCommandLine{{"-N", "5k", "f"}, "ERROR: bad value '5k' for option -N\n" + usage},
        BadCommandLine{{"-R", "0", "f"}, "ERROR: bad value '0' for option -R\n" + usage},
        BadCommandLine{{"-R", "inf", "f"}, "ERROR: bad value 'inf' for option -R\n" + usage},
        BadCommandLine{{"-R", "1e6x", "f"}, "ERROR: bad value '1e6x' for option -R\n" + usage},
        BadCommandLine{{"-c", "4", "-C", "4", "f"}, "ERROR: channel 4 is not below the 4 channels\n"},
        BadCommandLine{{"-a", "2", "-A", "2", "f"}, "ERROR: antenna 2 is not below the 2 antennas\n"},
        BadCommandLine{{"-c", "4", "-r", "1:4", "f"}, "ERROR: histogram channel 4 is not below the 4 channels\n"},
        BadCommandLine{{"-d", "gif", "f"},
                       "ERROR: unknown device 'gif'; use png, svg, eps, pdf, vpdf, ps, vps or null\n"},
        BadCommandLine{{"/"}, "ERROR: / is not a regular file\n"},
        BadCommandLine{{"/nonexistent/volts.raw"},
                       "ERROR: cannot open /nonexistent/volts.raw: No such file or directory\n"}));

TEST_F(UtilVoltplot, FileShorterThanOneTimeSample) {
  // One byte short of the 4 channels * 2 antennas * 2 components = 16 bytes of a time sample.
  const std::string input = write_voltages(15);
  const ProgramRun r = run({"-c", "4", "-a", "2", "-o", (dir / "p").string(), input});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ERROR: " + input + " holds 15 bytes, less than one time sample of 16 bytes\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "p_timeseries.png"));
}

TEST_F(UtilVoltplot, TooFewSamplesForOneTransform) {
  // 112 bytes make 7 whole time samples, one fewer than -f 8 needs.
  const std::string input = write_voltages(16 * 7);
  const ProgramRun r = run({"-c", "4", "-a", "2", "-f", "8", "-o", (dir / "p").string(), input});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ERROR: " + input + " holds 7 time samples, fewer than the 8 of one transform\n");
}

TEST_F(UtilVoltplot, UnwritableOutputIsAnError) {
  const std::string input = write_voltages(64);
  // The directory "missing" is not created, so opening the first plot fails. The input itself is
  // good: 64 bytes are 32 time samples of the default shape.
  const std::string prefix = (dir / "missing" / "p").string();
  const ProgramRun r = run({"-o", prefix, input});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ERROR: cannot write " + prefix + "_timeseries.png: No such file or directory\n");
}

TEST_F(UtilVoltplot, WritesEveryPlotAtTheRequestedSize) {
  // 100 whole time samples and 3 stray bytes. The tail must be dropped without a message, as the
  // empty standard error below demands. With -f 8 the samples give 12 transforms and leave 4 over.
  const std::string input = write_voltages(16 * 100 + 3);
  const std::string prefix = (dir / "p").string();
  const ProgramRun r = run({"-c", "4", "-a", "2", "-C", "1", "-A", "1", "-f", "8", "-s", "320x240", "-o", prefix,
                     "-m", "3", input});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::string expected_out;
  // The order counts: the lines collected here are compared with the whole standard output, so the
  // program has to write the plots in this sequence.
  for (const char *name : {"timeseries", "histogram", "bandpass", "waterfall_vertical", "waterfall", "spectrum"}) {
    const std::string file = prefix + "_" + name + ".png";
    expected_out += "wrote " + file + "\n";
    PngImage image;
    ASSERT_TRUE(read_png(file, image)) << file;
    EXPECT_EQ(image.width, 320u) << file;
    EXPECT_EQ(image.height, 240u) << file;
    // The corner lies outside the drawing, so a white pixel there shows that the background was
    // filled.
    EXPECT_TRUE(is_white(image.at(0, 0))) << file;
  }
  EXPECT_EQ(r.out, expected_out);
  PngImage histogram;
  ASSERT_TRUE(read_png(prefix + "_histogram.png", histogram));
  // The upper half of the 240 rows must hold some red and the lower half some green, one curve in
  // each. Asking for at least one pixel keeps the check independent of line width and edge
  // blending.
  EXPECT_GT(count_pixels(histogram, 0, 0, 320, 120, is_red), 0u);
  EXPECT_GT(count_pixels(histogram, 0, 120, 320, 240, is_green), 0u);
}

TEST_F(UtilVoltplot, NullDeviceWritesNoFiles) {
  // 64 bytes are plenty for the default shape, so the missing files and the missing "wrote" lines
  // come from the device and not from an early error.
  const std::string input = write_voltages(64);
  const ProgramRun r = run({"-d", "null", "-o", (dir / "p").string(), input});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(std::filesystem::exists(dir / "p_timeseries.png"));
}

class UtilVoltplotSettings : public UtilVoltplot,
                             public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(UtilVoltplotSettings, DrawEveryPlotQuietly) {
  std::vector<std::string> args = GetParam();
  // Shape, device and input follow the options of the case, with the file last. 640 bytes are 40
  // time samples, so -f 16 gets two transforms and leaves 8 samples over.
  args.insert(args.end(), {"-c", "4", "-a", "2", "-d", "null", write_voltages(16 * 40)});
  const ProgramRun r = run(args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

// In -m -3 the negative number stands as an argument of its own and must be taken as the value of
// -m, not as another option. Channel 3 is the last of the 4.
INSTANTIATE_TEST_SUITE_P(Cases, UtilVoltplotSettings,
                         ::testing::Values(std::vector<std::string>{"-p"}, std::vector<std::string>{"-l", "-z"},
                                           std::vector<std::string>{"-b", "64", "-r", "1:2", "-m", "-3"},
                                           std::vector<std::string>{"-p", "-l", "-f", "16", "-C", "3"}));

// Rows of numbers of a value file that -t writes.
using Rows = std::vector<std::vector<double>>;

// Parses one row per line, up to the first field that is not a number. A blank or purely textual
// line still gives an empty row, so stray lines show up in comparisons and row counts. A missing
// file gives no rows, which makes the comparison fail instead of throwing.
Rows read_rows(const std::filesystem::path &file) {
  std::ifstream in(file);
  Rows rows;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<double> row;
    for (double v; fields >> v;) row.push_back(v);
    rows.push_back(row);
  }
  return rows;
}

// vdif_bytes states the channel count as a power of two of its own, and run_values selects channel
// 3 and signal 1, the last of each, so those places have to follow a change here.
constexpr unsigned kChans = 4, kSigs = 2;

// Metadata of the DADA recordings made here.
ravix_recording_info_t dada_info(uint64_t nsamp) {
  ravix_recording_info_t info{};
  info.kind = RAVIX_FORMAT_DADA;
  info.nchan = kChans;
  info.nsig = kSigs;
  info.nbit = 8;
  info.freq_mhz = 1400.0;
  info.chan_bw_mhz = -16.0;
  // One over the 16 MHz channel width, the interval of a critically sampled complex channel: 1 /
  // 16 MHz = 0.0625 microseconds. Change the two together.
  info.tsamp_s = 0.0625e-6;
  info.mjd_start = 60000.5;
  info.nsamp = nsamp;
  return info;
}

// A recording of `frames` tagged TFS frames of kChans x kSigs; returns the
// arguments that name it (with the shape options a headerless file needs).
using RecordingWriter = std::vector<std::string> (*)(const std::filesystem::path &dir, uint64_t frames);

// The path comes last in the returned arguments, as with the other writers: tests take it with
// back() when they need the file name for a message.
std::vector<std::string> write_raw(const std::filesystem::path &dir, uint64_t frames) {
  const std::vector<int8_t> tfs = ravix_test::tagged_tfs(0, frames, kChans, kSigs);
  const std::string path = (dir / "rec.raw").string();
  ravix_test::write_file(path, std::string(tfs.begin(), tfs.end()));
  return {"-c", std::to_string(kChans), "-a", std::to_string(kSigs), path};
}

std::vector<std::string> write_dada(const std::filesystem::path &dir, uint64_t frames) {
  const std::vector<int8_t> tfs = ravix_test::tagged_tfs(0, frames, kChans, kSigs);
  const std::string path = (dir / "rec.dada").string();
  // The calls below fill this on failure, and the checks stream it only then, so it needs no
  // initial value.
  char error[RAVIX_FORMAT_ERROR_BYTES];
  const ravix_recording_info_t info = dada_info(frames);
  // EXPECT and not ASSERT, because a fatal assertion returns void and cannot stand in a function
  // with a result.
  const int fd = ravix_dada_create(path.c_str(), &info, error);
  EXPECT_GE(fd, 0) << error;
  EXPECT_EQ(ravix_dada_write(fd, tfs.data(), frames, kChans, kSigs, path.c_str(), error), 0) << error;
  EXPECT_EQ(ravix_file_close(fd, path.c_str(), error), 0) << error;
  return {path};
}

// One GUPPI block: channel slowest, then time, then signal.
std::vector<std::string> write_guppi(const std::filesystem::path &dir, uint64_t frames) {
  // The header announces a single block with the whole recording; its data are 4 channels * 2
  // signals * 2 bytes for a time sample, 256 bytes for 16 frames.
  std::string bytes = ravix_test::guppi_header(ravix_test::guppi_keys(kChans, 2 * kSigs, unsigned(frames), 0));
  for (unsigned c = 0; c < kChans; ++c)
    for (uint64_t t = 0; t < frames; ++t)
      for (unsigned s = 0; s < kSigs; ++s) {
        // Takes the value from the (time, channel, signal) position with the same function as
        // expected_values, so the expected plots do not depend on the order in which a format
        // stores its bytes.
        const auto [re, im] = ravix_test::tagged(t, c, s);
        bytes += char(re);
        bytes += char(im);
      }
  const std::string path = (dir / "rec.guppi").string();
  ravix_test::write_file(path, bytes);
  return {path};
}

// VDIF frames of 8 time samples, one thread per signal; 8-bit codes are the
// values + 128. Without a sample rate the headers are of EDV 0.
std::string vdif_bytes(uint64_t frames, bool with_rate) {
  constexpr uint64_t kPerFrame = 8;
  std::string bytes;
  // Rounds up to whole VDIF frames, so frames should be a multiple of 8: 12 would write 16 time
  // samples and no longer match the expected values. The callers use 16 and 40; 40 gives 5 frame
  // numbers with two threads, 10 frames in the file.
  for (uint64_t f = 0; f * kPerFrame < frames; ++f)
    for (unsigned s = 0; s < kSigs; ++s) {
      std::vector<uint8_t> codes;
      for (uint64_t t = f * kPerFrame; t < (f + 1) * kPerFrame; ++t)
        for (unsigned c = 0; c < kChans; ++c) {
          const auto [re, im] = ravix_test::tagged(t, c, s);
          codes.push_back(uint8_t(re + 128));
          codes.push_back(uint8_t(im + 128));
        }
      ravix_test::VdifFrame header;
      // Both threads of one stretch of time carry the same frame number; the thread number tells
      // the signals apart.
      header.frame_nr = uint32_t(f);
      header.thread = s;
      // 2^2 = 4 channels, which must equal kChans.
      header.log2_nchan = 2;
      std::string frame = ravix_test::vdif_frame(header, codes);
      if (!with_rate) std::fill(frame.begin() + 16, frame.begin() + 20, '\0');  // word 4: EDV and rate
      bytes += frame;
    }
  return bytes;
}

std::vector<std::string> write_vdif(const std::filesystem::path &dir, uint64_t frames) {
  const std::string path = (dir / "rec.vdif").string();
  ravix_test::write_file(path, vdif_bytes(frames, true));
  return {path};
}

// The name has two uses besides the failure output: it becomes part of the test name, so it has to
// be letters, digits or underscores, and in upper case it is the format name expected in the
// message about shape options.
struct RecordingCase {
  const char *name;
  RecordingWriter write;
};

std::ostream &operator<<(std::ostream &os, const RecordingCase &c) { return os << c.name; }

// Keep the headerless format first. The header tests take the entries from index 1 up to 4 by
// pointer, so a new format also needs that end moved.
const RecordingCase kRecordings[] = {
    {"raw", write_raw}, {"dada", write_dada}, {"guppi", write_guppi}, {"vdif", write_vdif}};

// What the time series, histogram and bandpass of channel `channel` and
// signal `signal` show for tagged frames [first, first + count).
struct PlotValues {
  // Columns are time, real and imaginary part; sample value and its counts in the real and
  // imaginary parts; channel and summed power.
  Rows timeseries, histogram, bandpass;
};

// Builds the three tables straight from the tag function, without going through a file. The
// numbers are small integers, which doubles hold exactly, so the tables can be compared for
// equality.
PlotValues expected_values(uint64_t first, uint64_t count, unsigned channel, unsigned signal) {
  PlotValues v;
  std::vector<double> re_count(256, 0.0), im_count(256, 0.0), power(kChans, 0.0);
  for (uint64_t t = first; t < first + count; ++t) {
    const auto [re, im] = ravix_test::tagged(t, channel, signal);
    // Time counts from the start of the span, not of the file: with -S 5 the first row has time 0.
    v.timeseries.push_back({double(t - first), double(re), double(im)});
    // The time series shows the selected channel alone, but histogram and bandpass take in the 4
    // channels of the signal. For 16 frames each histogram column therefore adds up to 64.
    for (unsigned c = 0; c < kChans; ++c) {
      const auto [r, i] = ravix_test::tagged(t, c, signal);
      // Shifts the signed value to an index, -128 to 0 and 127 to 255.
      ++re_count[size_t(r + 128)];
      ++im_count[size_t(i + 128)];
      // The bandpass is a sum over the span, not a mean, so it grows with the count.
      power[c] += r * r + i * i;
    }
  }
  // Values that do not occur keep their row with zero counts, so the table has 256 rows whatever
  // the data.
  for (unsigned b = 0; b < 256; ++b) v.histogram.push_back({double(b) - 128.0, re_count[b], im_count[b]});
  for (unsigned c = 0; c < kChans; ++c) v.bandpass.push_back({double(c), power[c]});
  return v;
}

class UtilVoltplotRecordings : public UtilVoltplot, public ::testing::WithParamInterface<RecordingCase> {
 protected:
  // Runs with -t on the null device, selecting channel 3 and signal 1.
  ProgramRun run_values(std::vector<std::string> args, const std::vector<std::string> &recording) const {
    // Fixed options go in front and the recording goes behind, which leaves the test's own options
    // in the middle and the input file at the end.
    args.insert(args.begin(), {"-t", "-d", "null", "-C", "3", "-A", "1", "-o", (dir / "p").string()});
    args.insert(args.end(), recording.begin(), recording.end());
    return run(args);
  }

  // Reads what the latest run left under the prefix p. Runs in one test reuse these names, so
  // check the exit status first, or the files of an earlier run may be compared.
  void expect_values(const PlotValues &want) const {
    EXPECT_EQ(read_rows(dir / "p_timeseries.txt"), want.timeseries);
    EXPECT_EQ(read_rows(dir / "p_histogram.txt"), want.histogram);
    EXPECT_EQ(read_rows(dir / "p_bandpass.txt"), want.bandpass);
  }
};

// A header is not data: the plots show exactly the recorded samples, in the
// shape the header gives, whatever the format.
TEST_P(UtilVoltplotRecordings, PlotTheRecordedSamplesInTheFilesShape) {
  const ProgramRun r = run_values({}, GetParam().write(dir, 16));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::string expected_out;
  // Without -f there are three tables and no spectrum. The null device adds no lines of its own,
  // so this is the entire output.
  for (const char *name : {"timeseries", "histogram", "bandpass"})
    expected_out += "wrote " + (dir / "p").string() + "_" + name + ".txt\n";
  EXPECT_EQ(r.out, expected_out);
  expect_values(expected_values(0, 16, 3, 1));
}

// The fields first and count give the samples expected after clipping to the file, which can
// differ from the numbers in args.
struct Span {
  std::vector<std::string> args;
  uint64_t first, count;
};

// -S and -N choose the time samples read, also past a header; a span longer
// than the rest of the file ends with the file.
TEST_P(UtilVoltplotRecordings, ReadTheSpanAsked) {
  const std::vector<std::string> recording = GetParam().write(dir, 40);
  // Of 40 samples, -S 33 leaves 40 - 33 = 7, and -S 30 -N 1000 is cut to 10. The span 5 to 11
  // crosses the border at sample 8 between two VDIF frames.
  for (const Span &span : {Span{{"-S", "5", "-N", "7"}, 5, 7}, Span{{"-S", "33"}, 33, 7},
                           Span{{"-N", "12"}, 0, 12}, Span{{"-S", "30", "-N", "1000"}, 30, 10}}) {
    SCOPED_TRACE(span.args[0] + " " + span.args[1]);
    const ProgramRun r = run_values(span.args, recording);
    ASSERT_EQ(r.status, 0) << r.err;
    expect_values(expected_values(span.first, span.count, 3, 1));
  }
}

TEST_P(UtilVoltplotRecordings, StartPastTheEndIsAnError) {
  const std::vector<std::string> recording = GetParam().write(dir, 40);
  // Samples are numbered 0 to 39, so 40 is the lowest start that must be refused.
  const ProgramRun r = run_values({"-S", "40"}, recording);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "ERROR: " + recording.back() + " holds 40 time samples; -S 40 starts past the end\n");
}

INSTANTIATE_TEST_SUITE_P(Formats, UtilVoltplotRecordings, ::testing::ValuesIn(kRecordings),
                         [](const auto &info) { return std::string(info.param.name); });

// A DADA header is not counted as samples: its 4096 bytes are not 2048 more
// time samples of one channel and antenna.
TEST_F(UtilVoltplot, DadaHeaderIsNotCountedAsSamples) {
  const std::string path = write_dada(dir, 16).back();
  // 20 is more than the 16 recorded samples but far less than they would be with the header
  // counted in, so counting it would let the transform run and the error would not appear.
  const ProgramRun r = run({"-f", "20", "-d", "null", path});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ERROR: " + path + " holds 16 time samples, fewer than the 20 of one transform\n");
}

// A VDIF file whose headers carry no sample rate is read with the rate of -R.
TEST_F(UtilVoltplot, VdifWithoutASampleRateNeedsOne) {
  const std::string path = (dir / "edv0.vdif").string();
  ravix_test::write_file(path, vdif_bytes(16, false));
  // The same file is run twice, so the -R option alone has to turn the failure into a success.
  const ProgramRun without = run({"-d", "null", path});
  EXPECT_EQ(without.status, 1);
  EXPECT_THAT(without.err, ::testing::StartsWith("ERROR: " + path + ": sample rate"));
  const ProgramRun with =
      run({"-R", "4000", "-t", "-d", "null", "-C", "3", "-A", "1", "-o", (dir / "p").string(), path});
  ASSERT_EQ(with.status, 0) << with.err;
  // The bandpass is a sum of sample powers and does not depend on the rate given, so it can be
  // compared with the usual table.
  EXPECT_EQ(read_rows(dir / "p_bandpass.txt"), expected_values(0, 16, 3, 1).bandpass);
}

// The shape options are for headerless files: on a file whose header gives
// the shape they would take the header for samples.
class UtilVoltplotHeaderRecordings : public UtilVoltplotRecordings {};

// A suite of its own, because a parameter list applies to all tests of its class and the
// headerless recording needs the options refused here.
TEST_P(UtilVoltplotHeaderRecordings, ShapeOptionsAreRefused) {
  const std::string path = GetParam().write(dir, 16).back();
  const ProgramRun r = run({"-c", "4", "-d", "null", path});
  EXPECT_EQ(r.status, 1);
  std::string format = GetParam().name;
  // Turns the case name into the spelling of the message, dada into DADA.
  for (char &c : format) c = char(std::toupper(c));
  EXPECT_EQ(r.err, "ERROR: " + path + " has a " + format + " header that gives its shape; leave out -c and -a\n");
}

INSTANTIATE_TEST_SUITE_P(Formats, UtilVoltplotHeaderRecordings, ::testing::ValuesIn(kRecordings + 1, kRecordings + 4),
                         [](const auto &info) { return std::string(info.param.name); });

// The selection is checked against the header's shape.
TEST_F(UtilVoltplot, SelectionOutsideTheHeadersShapeIsAnError) {
  const std::string path = write_dada(dir, 16).back();
  // No -c or -a is given, so the limits 2 and 4 in the messages can only come from the header.
  EXPECT_EQ(run({"-A", "2", "-d", "null", path}).err, "ERROR: antenna 2 is not below the 2 antennas\n");
  EXPECT_EQ(run({"-C", "4", "-d", "null", path}).err, "ERROR: channel 4 is not below the 4 channels\n");
}

// The test puts value in place of the good one for key and looks for field in the error text.
struct BadHeader {
  const char *key, *value, *field;
};

std::ostream &operator<<(std::ostream &os, const BadHeader &c) { return os << c.key << "=" << c.value; }

class UtilVoltplotBadHeader : public UtilVoltplot, public ::testing::WithParamInterface<BadHeader> {};

// A broken header is reported with the file and the field, not plotted.
TEST_P(UtilVoltplotBadHeader, IsAnErrorNamingTheFileAndField) {
  const std::string path = (dir / "bad.dada").string();
  const std::string header =
      ravix_test::dada_header(ravix_test::with(ravix_test::dada_keys(4, 2), GetParam().key, GetParam().value));
  // 128 bytes are 8 whole time samples of 4 channels and 2 signals, so the data give no reason to
  // fail and the error must come from the header.
  ravix_test::write_file(path, header + std::string(4 * 2 * 2 * 8, '\1'));
  // Runs on the default device, not on null, so that a plot drawn in spite of the error would
  // leave the PNG looked for below.
  const ProgramRun r = run({"-o", (dir / "p").string(), path});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, ::testing::StartsWith("ERROR: " + path + ": "));
  EXPECT_THAT(r.err, ::testing::HasSubstr(GetParam().field));
  EXPECT_FALSE(std::filesystem::exists(dir / "p_timeseries.png"));
}

INSTANTIATE_TEST_SUITE_P(Cases, UtilVoltplotBadHeader,
                         ::testing::Values(BadHeader{"NCHAN", "0", "NCHAN"},
                                           BadHeader{"HDR_SIZE", "100000", "HDR_SIZE"},
                                           BadHeader{"NBIT", "", "NBIT"}, BadHeader{"NDIM", "3", "NDIM"}));

// A file with no header keeps being read as headerless data of the default
// shape.
TEST_F(UtilVoltplot, FileWithoutAHeaderIsReadAsOneChannelAndAntenna) {
  // The default shape takes 2 bytes for a time sample, so 64 bytes give 32 rows and one channel;
  // read as 4 channels and 2 antennas they would give 4 rows.
  const std::string input = write_voltages(16 * 4);
  const ProgramRun r = run({"-t", "-d", "null", "-o", (dir / "p").string(), input});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_rows(dir / "p_timeseries.txt").size(), 32u);
  EXPECT_EQ(read_rows(dir / "p_bandpass.txt").size(), 1u);
}

// The spectrum of -f, by a plain DFT in double precision.
std::vector<double> dft_power(const std::vector<std::complex<double>> &x, unsigned npt) {
  std::vector<double> power(npt, 0.0);
  // Takes whole blocks and drops the rest, as the program is expected to: 389 samples with npt 64
  // give 6 blocks.
  for (size_t b = 0; b + npt <= x.size(); b += npt)
    for (unsigned k = 0; k < npt; ++k) {
      std::complex<double> sum = 0.0;
      for (unsigned t = 0; t < npt; ++t) sum += x[b + t] * std::polar(1.0, -2.0 * M_PI * k * t / npt);
      // Dividing by npt makes a tone centred on a channel count with its squared amplitude,
      // whatever the length. Amplitude 40 gives about 1600 a block, and 9600 over 6 blocks.
      power[k] += std::norm(sum / double(npt));
    }
  return power;
}

// What the spectrum was when the transform was rounded back to 8 bits.
std::vector<double> eight_bit_power(std::vector<int8_t> codes, unsigned npt) {
  const size_t blocks = codes.size() / 2 / npt;
  // The transform overwrites its input, which is why codes is taken by value: the caller still
  // needs the original samples. Afterwards a block holds its npt fine channels in order, real part
  // before imaginary.
  EXPECT_EQ(ravix_channelise_frame(codes.data(), blocks * npt * 2, 1, npt), 0);
  std::vector<double> power(npt, 0.0);
  for (size_t b = 0; b < blocks; ++b)
    for (unsigned k = 0; k < npt; ++k) {
      const int re = codes[2 * (b * npt + k)], im = codes[2 * (b * npt + k) + 1];
      power[k] += re * re + im * im;
    }
  return power;
}

// A plain function pointer, so the lambdas of the cases cannot capture. Both parts of a sample
// must round into the range of int8_t; the largest amplitude used is 100.
struct SpectrumCase {
  const char *name;
  unsigned npt;
  std::complex<double> (*sample)(unsigned t);
};

std::ostream &operator<<(std::ostream &os, const SpectrumCase &c) { return os << c.name; }

class UtilVoltplotSpectrum : public UtilVoltplot, public ::testing::WithParamInterface<SpectrumCase> {};

// The channelised spectrum is computed in floating point: it equals a plain
// DFT to single precision, which the 8-bit rounding of the transform missed.
TEST_P(UtilVoltplotSpectrum, EqualsAPlainDft) {
  const SpectrumCase &c = GetParam();
  // 5 is below the smallest npt of the cases, 16, so the remainder cannot fill a seventh block.
  const unsigned nsamp = c.npt * 6 + 5;  // the 5 left over are not transformed
  std::vector<int8_t> codes;
  std::vector<std::complex<double>> x;
  for (unsigned t = 0; t < nsamp; ++t) {
    const std::complex<double> v = c.sample(t);
    codes.push_back(int8_t(std::lround(v.real())));
    codes.push_back(int8_t(std::lround(v.imag())));
    // Uses the rounded codes and not v, so the reference transforms exactly what the program reads
    // and rounding of the input does not count as an error.
    x.emplace_back(codes[codes.size() - 2], codes.back());
  }
  const std::string path = (dir / "tone.raw").string();
  ravix_test::write_file(path, std::string(codes.begin(), codes.end()));
  const ProgramRun r =
      run({"-t", "-d", "null", "-f", std::to_string(c.npt), "-a", "1", "-o", (dir / "p").string(), path});
  ASSERT_EQ(r.status, 0) << r.err;

  const std::vector<double> want = dft_power(x, c.npt);
  // Relative to the strongest fine channel, since single precision errors scale with it and weak
  // channels would fail a relative test of their own. For a peak of 9600 this allows 0.096.
  const double tolerance = 1e-5 * *std::max_element(want.begin(), want.end());
  const Rows rows = read_rows(dir / "p_spectrum.txt");
  ASSERT_EQ(rows.size(), c.npt);
  for (unsigned k = 0; k < c.npt; ++k) {
    EXPECT_EQ(rows[k][0], k);
    EXPECT_NEAR(rows[k][1], want[k], tolerance) << "fine channel " << k;
  }
  // Guards the test itself: the 8-bit result must miss the reference by over 100 tolerances
  // somewhere, or the comparison above could pass with the coarse transform too. A new case has to
  // meet this as well.
  const std::vector<double> old = eight_bit_power(codes, c.npt);
  double worst = 0.0;
  for (unsigned k = 0; k < c.npt; ++k) worst = std::max(worst, std::abs(old[k] - want[k]));
  EXPECT_GT(worst, 100 * tolerance) << "the tolerance does not tell the float spectrum from the 8-bit one";
}

// The inputs cover different ways for power to spread: a tone at 5/64 falls on channel 5, while
// one at 10.3/48 lies between channels and leaks into the others.
INSTANTIATE_TEST_SUITE_P(
    Inputs, UtilVoltplotSpectrum,
    ::testing::Values(
        SpectrumCase{"tone_on_a_channel", 64, [](unsigned t) { return std::polar(40.0, 2 * M_PI * 5 * t / 64); }},
        SpectrumCase{"tone_between_channels", 48,
                     [](unsigned t) { return std::polar(100.0, 2 * M_PI * 10.3 * t / 48); }},
        SpectrumCase{"two_tones_and_offset", 32,
                     [](unsigned t) {
                       // The offset lands in channel 0 with about 9 + 4 = 13 a block. The negative
                       // frequency -3 wraps to channel 32 - 3 = 29, and the weak tone at 7.5 falls
                       // halfway between 7 and 8.
                       return std::complex<double>(3.0, -2.0) + std::polar(60.0, -2 * M_PI * 3 * t / 32) +
                              std::polar(5.0, 2 * M_PI * 7.5 * t / 32);
                     }},
        SpectrumCase{"noise", 16, [](unsigned t) {
                       // Unsigned multiplication wraps by definition, so the noise is the same in
                       // each run. The remainders give real parts from -30 to 30 and imaginary
                       // parts from -20 to 20; t = 0 gives -30 and -20.
                       const unsigned h = (t * 2654435761u) >> 8;
                       return std::complex<double>(double(h % 61) - 30.0, double((h >> 8) % 41) - 20.0);
                     }}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
