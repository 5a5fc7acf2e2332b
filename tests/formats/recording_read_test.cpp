// Recordings read into TFS frames: every block order of the formats, GUPPI's
// overlap and padding, reads in pieces across block boundaries, seeks, and
// the metadata taken from the headers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ravix_formats.h"
#include "recording_files.h"

namespace {

using namespace ravix_test;

using Recording = std::unique_ptr<ravix_recording_t, void (*)(ravix_recording_t*)>;

// A failed open records a test failure with the reader's message but still returns a null handle,
// so callers must assert on the result before using it.
Recording open_file(const std::string& path, const ravix_open_options_t* options = nullptr) {
  char error[RAVIX_FORMAT_ERROR_BYTES] = {};
  Recording rec(ravix_recording_open(path.c_str(), options, error), ravix_recording_close);
  EXPECT_TRUE(rec) << error;
  return rec;
}

// Reads the whole recording `step` frames at a time.
std::vector<int8_t> read_all(ravix_recording_t* rec, uint64_t step) {
  const ravix_recording_info_t* info = ravix_recording_info(rec);
  // A complex sample takes two bytes, real then imaginary, hence the factor 2 here and in the
  // offset below.
  std::vector<int8_t> out(info->nsamp * info->nchan * info->nsig * 2);
  uint64_t done = 0;
  char error[RAVIX_FORMAT_ERROR_BYTES] = {};
  // The request is not clipped to the room left in out: the loop relies on the reader returning no
  // more than the frames that remain. Zero and a negative result both end it, and an early error
  // then shows as a short count in the check below.
  for (int64_t got; (got = ravix_recording_read(rec, out.data() + done * info->nchan * info->nsig * 2, step, error)) > 0;)
    done += uint64_t(got);
  EXPECT_EQ(done, info->nsamp) << error;
  return out;
}

// DADA data of tagged samples in the order that ORDER names.
std::string dada_data(const std::string& order, unsigned nframes, unsigned nchan, unsigned npol) {
  std::string data;
  auto put = [&](uint64_t t, unsigned c, unsigned s) {
    const auto [re, im] = tagged(t, c, s);
    data += char(re);
    data += char(im);
  };
  // FTP puts the whole time series of one channel before the next channel, so the channel loop is
  // outermost.
  if (order == "FTP") {
    for (unsigned c = 0; c < nchan; ++c)
      for (unsigned t = 0; t < nframes; ++t)
        for (unsigned s = 0; s < npol; ++s) put(t, c, s);
  } else {
    // For TFP the outer index a is the channel and b the polarisation; any other name swaps their
    // roles, which gives TPF.
    for (unsigned t = 0; t < nframes; ++t)
      for (unsigned a = 0; a < (order == "TFP" ? nchan : npol); ++a)
        for (unsigned b = 0; b < (order == "TFP" ? npol : nchan); ++b) order == "TFP" ? put(t, a, b) : put(t, b, a);
  }
  return data;
}

class DadaOrder : public ::testing::TestWithParam<std::string> {};

// No ORDER key means (polarisation, channel) within a sample, as baseband
// reads DADA; ORDER TFP and FTP name the other two layouts.
TEST_P(DadaOrder, FramesComeOutInTfs) {
  // Three different sizes make an exchange of two axes visible. Reading 2 frames at a time splits
  // the 5 frames into 2, 2 and 1.
  const unsigned nframes = 5, nchan = 3, npol = 2;
  // An empty value makes with() leave ORDER out, so the "none" case has no such key while its data
  // below is still laid out as TPF.
  const Keys keys = with(dada_keys(nchan, npol), "ORDER", GetParam() == "none" ? "" : GetParam());
  const std::string path = temp_path("rec.dada");
  write_file(path, dada_header(keys) + dada_data(GetParam() == "none" ? "TPF" : GetParam(), nframes, nchan, npol));
  const Recording rec = open_file(path);
  ASSERT_TRUE(rec);
  EXPECT_EQ(ravix_recording_info(rec.get())->nsamp, nframes);
  EXPECT_EQ(read_all(rec.get(), 2), tagged_tfs(0, nframes, nchan, npol));
}

INSTANTIATE_TEST_SUITE_P(Formats, DadaOrder, ::testing::Values("none", "TPF", "TFP", "FTP"));

// One way of laying out and reading a GUPPI file. A step of 1000 exceeds the length of every file
// built here and so asks for everything at once, while steps of 1 and 5 make reads stop inside
// blocks and cross from one to the next.
struct GuppiCase {
  const char* name;
  bool directio;
  bool simple;  // PKTFMT SIMPLE: time-major blocks
  unsigned overlap;
  uint64_t step;  // frames per read
};

// GUPPI blocks hold frames t .. t + 7 of tagged data, each block starting
// `overlap` frames before the previous one ended, as a recorder writes them.
TEST(GuppiBlocks, OverlapPaddingAndOrder) {
  const GuppiCase cases[] = {
      {"channel-major", false, false, 0, 1000}, {"overlap", false, false, 3, 1000}, {"directio", true, false, 2, 1000},
      {"time-major", false, true, 2, 1000},     {"odd reads", true, false, 3, 5},   {"one frame reads", false, false, 1, 1},
  };
  // An npol of 4 counts the real and imaginary parts of two polarisations, which is why it goes
  // with 2 signals.
  const unsigned nchan = 3, npol = 4, nsig = 2, frames = 8, blocks = 3;
  for (const GuppiCase& k : cases) {
    SCOPED_TRACE(k.name);
    // DIRECTIO has to agree with the padding that guppi_header() adds below, since the key tells
    // the reader where the data begins.
    Keys keys = with(guppi_keys(nchan, npol, frames, k.overlap), "DIRECTIO", k.directio ? "1" : "0");
    if (k.simple) keys = with(keys, "PKTFMT", "'SIMPLE'");
    std::string file;
    for (unsigned b = 0; b < blocks; ++b) {
      // With 8 frames and an overlap of 3 the blocks start at frames 0, 5 and 10, so the repeated
      // frames carry the same tags in both blocks.
      const uint64_t t0 = b * (frames - k.overlap);
      std::string data;
      if (k.simple) {
        for (int8_t v : tagged_tfs(t0, frames, nchan, nsig)) data += char(v);
      } else {
        // Channel-major blocks hold all frames of one channel, overlap included, before the next
        // channel starts.
        for (unsigned c = 0; c < nchan; ++c)
          for (uint64_t t = t0; t < t0 + frames; ++t)
            for (unsigned s = 0; s < nsig; ++s) {
              data += char(tagged(t, c, s).first);
              data += char(tagged(t, c, s).second);
            }
      }
      file += guppi_header(keys, k.directio) + data;
    }
    const std::string path = temp_path("rec.raw");
    write_file(path, file);
    const Recording rec = open_file(path);
    ASSERT_TRUE(rec);
    // Each block adds its frames less the overlap, and the last one also keeps its final overlap:
    // 3 x (8 - 3) + 3 = 18 frames for an overlap of 3.
    const uint64_t total = blocks * (frames - k.overlap) + k.overlap;
    EXPECT_EQ(ravix_recording_info(rec.get())->nsamp, total);
    EXPECT_EQ(read_all(rec.get(), k.step), tagged_tfs(0, total, nchan, nsig));
  }
}

TEST(GuppiBlocks, SeekLandsOnTheFrameAcrossBlocks) {
  const unsigned nchan = 2, npol = 4, frames = 6, overlap = 2;
  const Keys keys = guppi_keys(nchan, npol, frames, overlap);
  std::string file;
  // The blocks start at frames 0, 4 and 8 and hold 6 frames each, so the recording ends after
  // frame 13 and has 14 frames.
  for (unsigned b = 0; b < 3; ++b) {
    std::string data;
    for (unsigned c = 0; c < nchan; ++c)
      for (uint64_t t = b * (frames - overlap); t < b * (frames - overlap) + frames; ++t)
        for (unsigned s = 0; s < 2; ++s) {
          data += char(tagged(t, c, s).first);
          data += char(tagged(t, c, s).second);
        }
    file += guppi_header(keys) + data;
  }
  const std::string path = temp_path("rec.raw");
  write_file(path, file);
  const Recording rec = open_file(path);
  ASSERT_TRUE(rec);
  char error[RAVIX_FORMAT_ERROR_BYTES] = {};
  // Every frame is tried as a start. Each seek after the first goes back from where the last read
  // ended, except near the end: reading 3 frames from 0 stops at 3, and the next seek is to 1.
  for (uint64_t at = 0; at < 14; ++at) {
    ASSERT_EQ(ravix_recording_seek(rec.get(), at, error), 0) << error;
    std::vector<int8_t> got(3 * nchan * 2 * 2);
    const int64_t n = ravix_recording_read(rec.get(), got.data(), 3, error);
    // Near the end the read is short: from frame 12 only 2 of the 3 frames exist. The buffer is
    // then cut to that size so that the comparison covers just the frames returned.
    ASSERT_EQ(n, std::min<int64_t>(3, 14 - int64_t(at))) << at;
    got.resize(size_t(n) * nchan * 2 * 2);
    EXPECT_EQ(got, tagged_tfs(at, uint64_t(n), nchan, 2)) << at;
  }
  EXPECT_EQ(ravix_recording_seek(rec.get(), 15, error), -1);
  EXPECT_NE(std::string(error).find("past the end"), std::string::npos) << error;
}

// FILE_SIZE is what the recorder asked for: a shorter file is read to its
// last whole frame, a longer one only up to FILE_SIZE.
TEST(DadaFileSize, BoundsTheDataReadButMayExceedTheFile) {
  // A frame is 2 x 2 x 2 = 8 bytes and the file holds 5 of them, 40 bytes. A FILE_SIZE of 24
  // therefore allows 3 frames, 1000 leaves all 5, and the empty value removes the key.
  for (const auto& [file_size, frames] : {std::pair<const char*, uint64_t>{"1000", 5}, {"24", 3}, {"", 5}}) {
    SCOPED_TRACE(file_size);
    const std::string path = temp_path("rec.dada");
    std::string data;
    for (int8_t v : tagged_tfs(0, 5, 2, 2)) data += char(v);
    write_file(path, dada_header(with(with(dada_keys(2, 2), "FILE_SIZE", file_size), "ORDER", "TFP")) + data);
    const Recording rec = open_file(path);
    ASSERT_TRUE(rec);
    EXPECT_EQ(ravix_recording_info(rec.get())->nsamp, frames);
    EXPECT_EQ(read_all(rec.get(), 2), tagged_tfs(0, frames, 2, 2));
  }
}

// Raw files have no header, so the shape is passed in the options. A frame is 3 x 2 x 2 = 12
// bytes; the 3 extra bytes are less than a frame and must not add to the 4 whole ones.
TEST(RawFiles, ShapeFromTheCallerAndTrailingBytesLeftOut) {
  const std::string path = temp_path("rec.raw");
  std::string bytes;
  for (int8_t v : tagged_tfs(0, 4, 3, 2)) bytes += char(v);
  write_file(path, bytes + "xyz");
  const ravix_open_options_t shape{3, 2, 0, 0};
  const Recording rec = open_file(path, &shape);
  ASSERT_TRUE(rec);
  EXPECT_EQ(ravix_recording_info(rec.get())->kind, RAVIX_FORMAT_RAW);
  EXPECT_EQ(read_all(rec.get(), 3), tagged_tfs(0, 4, 3, 2));
}

// A complete file image with the metadata expected from it: frequencies in MHz, tsamp in seconds
// and mjd in days.
struct MetadataCase {
  const char* name;
  std::string file;
  double freq, chan_bw, tsamp, mjd;
  const char* source;
};

TEST(Metadata, FromEachHeader) {
  // 2024-03-01 is MJD 60370; OBS_OFFSET of 80 bytes is 10 frames of 8 bytes.
  const Keys dada = dada_keys(2, 2);
  // A bandwidth of 200 over 4 channels gives 50 MHz each, and 43200 s is half a day. In the packet
  // case 3 packets of 32 bytes are 96 bytes, or 6 frames of 16 bytes, which adds 6 microseconds to
  // the offset of 0.25 s.
  const Keys guppi = guppi_keys(4, 4, 8, 0);
  const MetadataCase cases[] = {
      {"DADA UTC_START", dada_header(dada) + std::string(32, 0), 1400, -32, 0.5e-6, 60370.5, "J0000+0000"},
      {"DADA OBS_OFFSET", dada_header(with(dada, "OBS_OFFSET", "80")) + std::string(32, 0), 1400, -32, 0.5e-6,
       60370.5 + 10 * 0.5e-6 / 86400, "J0000+0000"},
      {"DADA MJD_START first", dada_header(with(dada, "MJD_START", "60000.25")) + std::string(32, 0), 1400, -32,
       0.5e-6, 60000.25, "J0000+0000"},
      {"GUPPI", guppi_header(guppi) + std::string(128, 0), 1500, 50, 1e-6, 60000.5, "B0329+54"},
      {"GUPPI STT_OFFS and PKTIDX",
       guppi_header(with(with(with(guppi, "STT_OFFS", "0.25"), "PKTIDX", "3"), "PKTSIZE", "32")) +
           std::string(128, 0),
       1500, 50, 1e-6, 60000.5 + (0.25 + 6e-6) / 86400, "B0329+54"},
      {"GUPPI lower sideband", guppi_header(with(guppi, "OBSBW", "-200")) + std::string(128, 0), 1500, -50, 1e-6,
       60000.5, "B0329+54"},
  };
  for (const MetadataCase& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string path = temp_path("rec");
    write_file(path, k.file);
    const Recording rec = open_file(path);
    ASSERT_TRUE(rec);
    const ravix_recording_info_t* info = ravix_recording_info(rec.get());
    EXPECT_DOUBLE_EQ(info->freq_mhz, k.freq);
    EXPECT_DOUBLE_EQ(info->chan_bw_mhz, k.chan_bw);
    EXPECT_DOUBLE_EQ(info->tsamp_s, k.tsamp);
    // 1e-11 day is just under a microsecond, little more than the spacing of doubles near 60000.
    // It is still finer than the 5 microseconds that OBS_OFFSET adds, so ignoring that key would
    // fail.
    EXPECT_NEAR(info->mjd_start, k.mjd, 1e-11);
    EXPECT_STREQ(info->source, k.source);
  }
}

// What the DADA writer puts in a file is read back unchanged, samples and
// metadata, whatever the shape.
TEST(DadaWriter, RoundTripThroughTheReader) {
  ravix_recording_info_t info{};
  info.nchan = 3;
  info.nsig = 2;
  info.nbit = 8;
  info.freq_mhz = 1234.5;
  info.chan_bw_mhz = -0.5;
  info.tsamp_s = 2e-6;
  // This is 86.4 microseconds before midnight, so a start time rounded to whole seconds would not
  // come back within the tolerance.
  info.mjd_start = 60123.999999999;
  info.nsamp = 7;
  std::snprintf(info.source, sizeof info.source, "Crab");
  const std::string path = temp_path("out.dada");
  char error[RAVIX_FORMAT_ERROR_BYTES] = {};
  const int fd = ravix_dada_create(path.c_str(), &info, error);
  ASSERT_GE(fd, 0) << error;
  const std::vector<int8_t> frames = tagged_tfs(0, 7, 3, 2);
  // The frames go out in two calls to show that the second continues where the first stopped; a
  // frame is 3 x 2 x 2 = 12 bytes, hence the offset of 4 x 12.
  ASSERT_EQ(ravix_dada_write(fd, frames.data(), 4, 3, 2, path.c_str(), error), 0) << error;
  ASSERT_EQ(ravix_dada_write(fd, frames.data() + 4 * 12, 3, 3, 2, path.c_str(), error), 0) << error;
  ASSERT_EQ(ravix_file_close(fd, path.c_str(), error), 0) << error;

  const Recording rec = open_file(path);
  ASSERT_TRUE(rec);
  const ravix_recording_info_t* back = ravix_recording_info(rec.get());
  EXPECT_EQ(back->kind, RAVIX_FORMAT_DADA);
  EXPECT_EQ(back->nsamp, 7u);
  EXPECT_DOUBLE_EQ(back->freq_mhz, info.freq_mhz);
  EXPECT_DOUBLE_EQ(back->chan_bw_mhz, info.chan_bw_mhz);
  EXPECT_DOUBLE_EQ(back->tsamp_s, info.tsamp_s);
  EXPECT_NEAR(back->mjd_start, info.mjd_start, 1e-11);
  EXPECT_STREQ(back->source, "Crab");
  EXPECT_EQ(read_all(rec.get(), 100), frames);
}

// The header's UTC_START, which some readers take instead of MJD_START,
// is the same time to the microsecond, also across a day's end.
TEST(DadaWriter, UtcStartAgreesWithMjdStart) {
  // The times include noon, exact midnight, 86.4 microseconds before midnight and 8.64 ms after
  // it. The last is 5860 s into its day, a whole second that a double holds only approximately, so
  // cutting off the fraction could lose a second.
  for (const double mjd : {60123.5, 51544.0, 60123.999999999, 59999.0000001, 56475.067824074074}) {
    ravix_recording_info_t info{};
    info.nchan = info.nsig = 1;
    info.mjd_start = mjd;
    info.tsamp_s = 1e-6;
    info.chan_bw_mhz = 1;
    char header[RAVIX_DADA_HEADER_BYTES];
    ASSERT_EQ(ravix_dada_header_encode(&info, header), 0);
    // Building the string from the char array stops at the first NUL, so this needs the header
    // text to be followed by one.
    const std::string text(header);
    const size_t at = text.find("UTC_START");
    ASSERT_NE(at, std::string::npos);
    // The value is taken from 13 characters after the start of the key up to the line end, which
    // depends on the column where the writer puts values.
    const std::string utc = text.substr(at + 13, text.find('\n', at) - at - 13);
    // The new header has no MJD_START, which would take precedence, so the time read back can come
    // only from UTC_START.
    write_file(temp_path("utc.dada"), dada_header(with(dada_keys(1, 1), "UTC_START", utc)));
    const Recording rec = open_file(temp_path("utc.dada"));
    ASSERT_TRUE(rec);
    EXPECT_NEAR(ravix_recording_info(rec.get())->mjd_start, mjd, 1e-6 / 86400) << utc;
  }
}

}  // namespace

// C linkage lets this declaration match a function compiled as C. The caller provides room in out
// for max_frames frames.
extern "C" int64_t formats_c_read_all(const char* path, int8_t* out, uint64_t max_frames, uint32_t* nchan,
                                      uint32_t* nsig);

// A plain C caller gets the same frames as C++ callers.
TEST(CCaller, ReadsAGuppiFile) {
  // 2 channels, npol 4 and 4 frames give a block of 32 bytes, the same size as the buffer got.
  const Keys keys = guppi_keys(2, 4, 4, 0);
  std::string data;
  for (unsigned c = 0; c < 2; ++c)
    for (uint64_t t = 0; t < 4; ++t)
      for (unsigned s = 0; s < 2; ++s) {
        data += char(tagged(t, c, s).first);
        data += char(tagged(t, c, s).second);
      }
  const std::string path = temp_path("c.raw");
  write_file(path, guppi_header(keys) + data);
  std::vector<int8_t> got(4 * 2 * 2 * 2);
  uint32_t nchan = 0, nsig = 0;
  EXPECT_EQ(formats_c_read_all(path.c_str(), got.data(), 4, &nchan, &nsig), 4);
  EXPECT_EQ(nchan, 2u);
  EXPECT_EQ(nsig, 2u);
  EXPECT_EQ(got, tagged_tfs(0, 4, 2, 2));
}
