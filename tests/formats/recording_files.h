// Builders of small DADA and GUPPI recordings for the tests: headers from
// key/value lists that a test can change, and data whose every sample says
// where it belongs.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ravix_test {

using Keys = std::vector<std::pair<std::string, std::string>>;

// Sets key to value (appending it when absent); an empty value removes it.
Keys with(Keys keys, const std::string& key, const std::string& value);

// DADA header text of `hdr_size` bytes, NUL padded.
std::string dada_header(const Keys& keys, size_t hdr_size = 4096);
// GUPPI cards ending with END, padded to 512 bytes when `directio`.
std::string guppi_header(const Keys& keys, bool directio = false);

// Keys of a valid complex 8-bit DADA recording of nchan x npol and of a
// valid GUPPI block of nchan x (npol / 2) with `frames` frames.
Keys dada_keys(unsigned nchan, unsigned npol);
Keys guppi_keys(unsigned nchan, unsigned npol, unsigned frames, unsigned overlap);

// One VDIF frame (32-byte header, EDV 3 with a sample rate in kHz) whose
// payload holds the given codes, packed from the least significant bits.
struct VdifFrame {
  uint32_t seconds = 1000, frame_nr = 0, thread = 0;
  uint32_t bits = 8, log2_nchan = 0;
  bool complex_data = true, invalid = false;
  uint32_t rate_khz = 4;
};
std::string vdif_frame(const VdifFrame& f, const std::vector<uint8_t>& codes);

// The complex sample of frame t, channel c, signal s: distinct for the
// sizes used in the tests.
inline std::pair<int8_t, int8_t> tagged(uint64_t t, unsigned c, unsigned s) {
  return {int8_t(t * 7 + c), int8_t(s * 16 + c - 100)};
}

// TFS frames [t0, t0 + n) of tagged samples.
std::vector<int8_t> tagged_tfs(uint64_t t0, uint64_t n, unsigned nchan, unsigned nsig);

// A scratch file path unique to the test.
std::string temp_path(const std::string& name);
void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);

}  // namespace ravix_test
