// Every header field is untrusted: a recording whose header is wrong, absurd
// or promises more data than the file holds is refused with a message that
// names the file and the field, and nothing is read.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ravix_formats.h"
#include "recording_files.h"

namespace {

using ravix_test::dada_header;
using ravix_test::dada_keys;
using ravix_test::guppi_header;
using ravix_test::guppi_keys;
using ravix_test::Keys;
using ravix_test::with;

// One row of the table: its file is built when the test runs, and field is looked for anywhere in
// the message, so it can also hold part of the reason, such as "NCHAN: missing".
struct Refusal {
  const char* name;
  std::function<std::string()> file;  // the recording's bytes
  const char* field;                  // what the message must name
};

// A DADA recording of 2 channels x 2 polarisations, 4 frames, with a
// changed header.
std::string dada(const Keys& keys, size_t data_bytes = 4 * 8) {
  // A frame is 2 channels x 2 polarisations x 2 bytes = 8 bytes, so the default is exactly 4
  // frames.
  return dada_header(keys) + std::string(data_bytes, '\x01');
}

// A GUPPI block of 4 channels x 2 polarisations and 8 frames.
std::string guppi(const Keys& keys, size_t data_bytes = 4 * 4 * 8) {
  // 4 channels x 4 bytes x 8 frames = 128 bytes, the block size the header gives. The 4 bytes are
  // two polarisations of two parts each, which GUPPI writes as NPOL 4.
  return guppi_header(keys) + std::string(data_bytes, '\x02');
}

// A VDIF frame of 8 complex 8-bit samples, 1000 frames a second.
std::string vdif(ravix_test::VdifFrame f) {
  // A rate of 4 becomes 8: with 8 samples in a frame, 8 kHz gives the 1000 frames a second. Other
  // rates pass unchanged, among them the 0 that VdifNoSampleRate needs.
  f.rate_khz = f.rate_khz == 4 ? 8 : f.rate_khz;
  return ravix_test::vdif_frame(f, std::vector<uint8_t>(16, 0x80));
}

// frame_nr counts within the second. Frames that differ only in this number lie in the same
// second, so 0 and 1 follow each other directly.
ravix_test::VdifFrame frame(uint32_t frame_nr, uint32_t seconds = 1000) {
  ravix_test::VdifFrame f;
  f.frame_nr = frame_nr;
  f.seconds = seconds;
  return f;
}

const Keys kDada = dada_keys(2, 2);
const Keys kGuppi = guppi_keys(4, 4, 8, 0);

// Each case changes as little as it can, so the named field must be the cause. DadaLastFrameCut
// leaves 3 bytes after 4 whole frames. A BLOCSIZE of 120 is 7.5 frames of 16 bytes. GuppiNoEndCard
// keeps just the first 5 cards of 80 bytes. GuppiSecondBlockChangesShape sets BLOCSIZE to 2 * 4 *
// 8 = 64 along with the 2 channels, so its second block is sound by itself and only differs from
// the first. Frame number 5000 cannot occur at 1000 frames a second.
const Refusal kRefusals[] = {
    {"DadaHeaderSizePastFile", [] { return dada(with(kDada, "HDR_SIZE", "100000")); }, "HDR_SIZE:"},
    {"DadaHeaderSizeNotANumber", [] { return dada(with(kDada, "HDR_SIZE", "4k")); }, "HDR_SIZE:"},
    {"DadaHeaderSizeOverflows", [] { return dada(with(kDada, "HDR_SIZE", "99999999999999999999999")); }, "HDR_SIZE:"},
    {"DadaNoChannels", [] { return dada(with(kDada, "NCHAN", "0")); }, "NCHAN:"},
    {"DadaAbsurdChannels", [] { return dada(with(kDada, "NCHAN", "100000000")); }, "NCHAN:"},
    {"DadaChannelsMissing", [] { return dada(with(kDada, "NCHAN", "")); }, "NCHAN: missing"},
    {"DadaFrameTooLarge", [] { return dada(with(with(kDada, "NCHAN", "1048576"), "NANT", "100")); }, "NCHAN:"},
    {"DadaNoPolarisations", [] { return dada(with(kDada, "NPOL", "0")); }, "NPOL:"},
    {"DadaAbsurdAntennas", [] { return dada(with(kDada, "NANT", "4096")); }, "NANT:"},
    {"DadaFourBits", [] { return dada(with(kDada, "NBIT", "4")); }, "NBIT:"},
    {"DadaZeroBits", [] { return dada(with(kDada, "NBIT", "0")); }, "NBIT:"},
    {"DadaThreeDimensions", [] { return dada(with(kDada, "NDIM", "3")); }, "NDIM:"},
    {"DadaSampleTimeMissing", [] { return dada(with(kDada, "TSAMP", "")); }, "TSAMP: missing"},
    {"DadaSampleTimeNegative", [] { return dada(with(kDada, "TSAMP", "-0.5")); }, "TSAMP:"},
    {"DadaSampleTimeNotFinite", [] { return dada(with(kDada, "TSAMP", "nan")); }, "TSAMP:"},
    {"DadaFrequencyMissing", [] { return dada(with(kDada, "FREQ", "")); }, "FREQ: missing"},
    {"DadaZeroBandwidth", [] { return dada(with(kDada, "BW", "0")); }, "BW:"},
    {"DadaNoStartTime", [] { return dada(with(kDada, "UTC_START", "")); }, "MJD_START:"},
    {"DadaStartTimeGarbage", [] { return dada(with(kDada, "UTC_START", "yesterday")); }, "UTC_START:"},
    {"DadaStartMjdGarbage", [] { return dada(with(kDada, "MJD_START", "6e")); }, "MJD_START:"},
    {"DadaOffsetOverflows", [] { return dada(with(kDada, "OBS_OFFSET", "18446744073709551616")); }, "OBS_OFFSET:"},
    {"DadaFileSizeNotANumber", [] { return dada(with(kDada, "FILE_SIZE", "-64")); }, "FILE_SIZE:"},
    {"DadaLastFrameCut", [] { return dada(kDada, 4 * 8 + 3); }, "data:"},
    {"DadaUnknownOrder", [] { return dada(with(kDada, "ORDER", "XYZ")); }, "ORDER:"},
    {"GuppiBlockPastFile", [] { return guppi(kGuppi, 4 * 4 * 8 - 10); }, "BLOCSIZE: block of 128 bytes runs past"},
    {"GuppiZeroBlock", [] { return guppi(with(kGuppi, "BLOCSIZE", "0")); }, "BLOCSIZE:"},
    {"GuppiBlockOverflows", [] { return guppi(with(kGuppi, "BLOCSIZE", "99999999999999999999")); }, "BLOCSIZE:"},
    {"GuppiBlockNotWholeFrames", [] { return guppi(with(kGuppi, "BLOCSIZE", "120")); }, "BLOCSIZE:"},
    {"GuppiNoChannels", [] { return guppi(with(kGuppi, "OBSNCHAN", "0")); }, "OBSNCHAN:"},
    {"GuppiOneChannelIsReal", [] { return guppi(with(kGuppi, "OBSNCHAN", "1")); }, "OBSNCHAN:"},
    {"GuppiOddPolarisations", [] { return guppi(with(kGuppi, "NPOL", "3")); }, "NPOL:"},
    {"GuppiFourBits", [] { return guppi(with(kGuppi, "NBITS", "4")); }, "NBITS:"},
    {"GuppiOverlapWholeBlock", [] { return guppi(with(kGuppi, "OVERLAP", "8")); }, "OVERLAP:"},
    {"GuppiZeroSampleTime", [] { return guppi(with(kGuppi, "TBIN", "0.0")); }, "TBIN:"},
    {"GuppiStartDayMissing", [] { return guppi(with(kGuppi, "STT_IMJD", "")); }, "STT_IMJD: missing"},
    {"GuppiPacketOffsetOverflows",
     [] { return guppi(with(with(kGuppi, "PKTIDX", "18446744073709551615"), "PKTSIZE", "8192")); }, "PKTIDX:"},
    {"GuppiNoEndCard", [] { return guppi_header(kGuppi).substr(0, 5 * 80); }, "END:"},
    {"GuppiSecondBlockCut", [] { return guppi(kGuppi) + guppi(kGuppi, 100); }, "block 1: BLOCSIZE:"},
    {"GuppiSecondBlockChangesShape",
     [] { return guppi(kGuppi) + guppi(with(with(kGuppi, "OBSNCHAN", "2"), "BLOCSIZE", "64"), 64); }, "block 1:"},
    {"VdifLastFrameCut", [] { return vdif(frame(0)) + vdif(frame(1)).substr(0, 40); }, "frame length:"},
    {"VdifShapeChanges",
     [] {
       // The second frame differs from the first in both bits and length, as its data are 32 bytes
       // and not 16. It is built directly because vdif() always writes 16.
       auto f = frame(1);
       f.bits = 4;
       return vdif(frame(0)) + ravix_test::vdif_frame(f, std::vector<uint8_t>(32, 1));
     },
     "frame 1: frame length, channels, bits"},
    {"VdifNoSampleRate",
     [] {
       // Zero is the one rate that gives no time scale; vdif() leaves it alone.
       auto f = frame(0);
       f.rate_khz = 0;
       return vdif(f);
     },
     "sample rate:"},
    {"VdifAllInvalid",
     [] {
       // Both frames carry the flag, so the file has no valid frame at all.
       auto f = frame(0);
       f.invalid = true;
       return vdif(f) + vdif(f);
     },
     "invalid flag:"},
    {"VdifFrameNumberPastSecond", [] { return vdif(frame(0)) + vdif(frame(5000)); }, "frame 1: frame number 5000"},
    {"VdifFramesSpanTooFar", [] { return vdif(frame(0)) + vdif(frame(0, 4000000)); }, "frame number: the frames span"},
    {"EmptyFile", [] { return std::string(); }, "no DADA, GUPPI or VDIF header"},
    {"TextWithoutHeader", [] { return std::string(8192, 'x'); }, "no DADA, GUPPI or VDIF header"},
};

// The table's cases run under the name Formats/HeaderRefusal. The plain tests below share the
// suite name but take no parameter.
class HeaderRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(HeaderRefusal, NamesFileAndField) {
  // The path is kept because the message has to begin with it.
  const std::string path = ravix_test::temp_path("bad.rec");
  ravix_test::write_file(path, GetParam().file());
  char error[RAVIX_FORMAT_ERROR_BYTES] = {};
  // Null options: no shape is given, so the file has to be recognised from its own bytes.
  ravix_recording_t* rec = ravix_recording_open(path.c_str(), nullptr, error);
  EXPECT_EQ(rec, nullptr);
  // When the test passes, rec is null here, so closing must accept null. If a bad file is opened
  // after all, this releases it.
  ravix_recording_close(rec);
  EXPECT_EQ(std::string(error).rfind(path + ": ", 0), 0u) << error;
  // Searched for anywhere, since a place such as "block 1: " may stand between the path and the
  // field.
  EXPECT_NE(std::string(error).find(GetParam().field), std::string::npos) << error;
}

// The case names become test names, so they must be unique and made of letters and digits only.
INSTANTIATE_TEST_SUITE_P(Formats, HeaderRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// The same files with the fault put right are read: the refusals above come
// from the field each case changes and not from the rest of the file.
TEST(HeaderRefusal, UnchangedHeadersAreRead) {
  // The two-block and two-frame files matter for the cases that spoil a second block or frame:
  // they show that a sound second one is accepted.
  for (const std::string& bytes :
       {dada(kDada), guppi(kGuppi), guppi(kGuppi) + guppi(kGuppi), vdif(frame(0)) + vdif(frame(1))}) {
    const std::string path = ravix_test::temp_path("good.rec");
    ravix_test::write_file(path, bytes);
    char error[RAVIX_FORMAT_ERROR_BYTES] = {};
    ravix_recording_t* rec = ravix_recording_open(path.c_str(), nullptr, error);
    // A failure here does not end the loop, so the remaining formats are still tried.
    EXPECT_NE(rec, nullptr) << error;
    ravix_recording_close(rec);
  }
}

TEST(HeaderRefusal, RawShapeMustBePositive) {
  const std::string path = ravix_test::temp_path("raw.raw");
  // 64 zero bytes carry no header, so the shape can come only from the options.
  ravix_test::write_file(path, std::string(64, '\0'));
  // Either of the first two numbers is zero while the other is set, or the first is 2^30, far too
  // large. Both zero is not among them: that is how the options say that no shape is given.
  for (const ravix_open_options_t shape :
       {ravix_open_options_t{0, 2, 0, 0}, ravix_open_options_t{2, 0, 0, 0}, ravix_open_options_t{1u << 30, 1, 0, 0}}) {
    char error[RAVIX_FORMAT_ERROR_BYTES] = {};
    EXPECT_EQ(ravix_recording_open(path.c_str(), &shape, error), nullptr);
    EXPECT_NE(std::string(error).find("shape of a headerless file"), std::string::npos) << error;
  }
}

}  // namespace
