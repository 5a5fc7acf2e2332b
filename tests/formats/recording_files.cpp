/*
 * Builds the small recordings that the format tests write to disk and read back. For DADA and
 * GUPPI a key list, changed through with(), becomes header text, and the sample bytes come from
 * tagged(), so a test can compute the expected frames without the reader. Nothing is validated
 * here: the caller must keep keys, header size and amount of data consistent.
 */
#include "recording_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace ravix_test {

Keys with(Keys keys, const std::string& key, const std::string& value) {
  for (auto it = keys.begin(); it != keys.end(); ++it)
    if (it->first == key) {
      // Erasing invalidates the iterator, so the function must return without advancing it; only
      // the first match is changed.
      if (value.empty())
        keys.erase(it);
      else
        it->second = value;
      return keys;
    }
  if (!value.empty()) keys.emplace_back(key, value);
  return keys;
}

std::string dada_header(const Keys& keys, size_t hdr_size) {
  std::string text;
  for (const auto& [k, v] : keys) text += k + " " + v + "   # comment\n";
  text += "# end of header\n";
  // The max keeps a header longer than hdr_size whole, so the result can exceed hdr_size.
  text.resize(std::max(text.size(), hdr_size), '\0');
  return text;
}

std::string guppi_header(const Keys& keys, bool directio) {
  std::string text;
  for (const auto& [k, v] : keys) {
    char card[81];
    // 8 + 2 + 70 characters make a card of 80; the precisions cut longer keys and values, and the
    // 81st byte holds the NUL.
    std::snprintf(card, sizeof card, "%-8.8s= %-70.70s", k.c_str(), v.c_str());
    text += card;
  }
  char end[81];
  std::snprintf(end, sizeof end, "%-80s", "END");
  text += end;
  // Rounds up to a multiple of 512: 14 cards are 1120 bytes and become 1536.
  if (directio) text.resize((text.size() + 511) / 512 * 512, ' ');
  return text;
}

Keys dada_keys(unsigned nchan, unsigned npol) {
  return {{"HEADER", "DADA"},           {"HDR_VERSION", "1.0"},   {"HDR_SIZE", "4096"},
          {"UTC_START", "2024-03-01-12:00:00"}, {"OBS_OFFSET", "0"}, {"SOURCE", "J0000+0000"},
          {"FREQ", "1400"},            {"BW", "-64"},            {"TSAMP", "0.5"},
          {"NBIT", "8"},               {"NDIM", "2"},            {"NPOL", std::to_string(npol)},
          {"NCHAN", std::to_string(nchan)}};
}

Keys guppi_keys(unsigned nchan, unsigned npol, unsigned frames, unsigned overlap) {
  return {{"SRC_NAME", "'B0329+54'"},     {"OBSFREQ", "1500.0"},  {"OBSBW", "200.0"},
          {"OBSNCHAN", std::to_string(nchan)}, {"NPOL", std::to_string(npol)}, {"NBITS", "8"},
          {"TBIN", "1.0E-06"},           {"STT_IMJD", "60000"},   {"STT_SMJD", "43200"},
          {"OVERLAP", std::to_string(overlap)}, {"PKTFMT", "'1SFA    '"},
          {"BLOCSIZE", std::to_string(nchan * npol * frames)}};
}

std::string vdif_frame(const VdifFrame& f, const std::vector<uint8_t>& codes) {
  // Rounded up to whole 8-byte words, because the header below states the frame length in units of
  // 8 bytes.
  std::string payload((codes.size() * f.bits + 63) / 64 * 8, '\0');
  // Widths that divide 8 keep a code within one byte: code 5 at 2 bits starts at bit 10, which is
  // byte 1, shift 2.
  for (size_t v = 0; v < codes.size(); ++v)
    payload[v * f.bits / 8] = char(uint8_t(payload[v * f.bits / 8]) | codes[v] << (v * f.bits % 8));
  const uint32_t words[8] = {
      uint32_t(f.invalid) << 31 | f.seconds,
      uint32_t(28) << 24 | f.frame_nr,  // reference epoch 28: 2014-01-01
      f.log2_nchan << 24 | uint32_t(32 + payload.size()) / 8,
      uint32_t(f.complex_data) << 31 | (f.bits - 1) << 26 | f.thread << 16,
      uint32_t(3) << 24 | f.rate_khz,
      0, 0, 0};
  std::string frame;
  // Shifting the bytes out lowest first gives little-endian words on any host.
  for (const uint32_t w : words)
    for (int b = 0; b < 4; ++b) frame += char(w >> (8 * b));
  return frame + payload;
}

std::vector<int8_t> tagged_tfs(uint64_t t0, uint64_t n, unsigned nchan, unsigned nsig) {
  std::vector<int8_t> out;
  for (uint64_t t = t0; t < t0 + n; ++t)
    for (unsigned c = 0; c < nchan; ++c)
      for (unsigned s = 0; s < nsig; ++s) {
        const auto [re, im] = tagged(t, c, s);
        out.push_back(re);
        out.push_back(im);
      }
  return out;
}

std::string temp_path(const std::string& name) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string test = std::string(info->test_suite_name()) + "_" + info->name();
  // Names of parameterised tests contain slashes, which would otherwise nest directories.
  for (char& c : test)
    if (c == '/') c = '_';
  const auto dir = std::filesystem::temp_directory_path() / ("ravix_formats_" + test);
  std::filesystem::create_directories(dir);
  return (dir / name).string();
}

void write_file(const std::string& path, const std::string& bytes) {
  // The temporary stream closes at the end of this statement, so the bytes are written out before
  // a caller opens the file.
  std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace ravix_test
