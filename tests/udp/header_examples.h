// Headers shared by the codec tests: a typical record and its encodings.
#ifndef RAVIX_TESTS_UDP_HEADER_EXAMPLES_H
#define RAVIX_TESTS_UDP_HEADER_EXAMPLES_H

#include <array>
#include <cstdint>

#include "ravix_udp.h"

namespace ravix_test {

using HeaderBytes = std::array<uint8_t, RAVIX_HEADER_BYTES>;

// 40 channels of 2 antennas, 8-bit samples, 16 frames.
inline ravix_header_t example_record() {
  ravix_header_t h{};
  h.word_b = 0x1A2B;
  h.count_c = 10;
  h.nbit = 8;
  h.nant = 2;
  h.nchan = 40;
  h.nframe = 16;
  h.ant_id = 5;
  h.ant_flag = 1;
  h.ant_id2 = 3;
  h.ant_flag2 = 0;
  h.seq = 0x0000000123456789ull;
  return h;
}

inline constexpr HeaderBytes kExampleV2 = {0x01, 0x21, 0xA2, 0xB0, 0x97, 0x12, 0x7F, 0x3D,
                                           0x00, 0x00, 0x00, 0x01, 0x23, 0x45, 0x67, 0x89};

inline constexpr HeaderBytes kExampleV1 = {0x01, 0x23, 0x40, 0x00, 0x07, 0x12, 0x7F, 0x3D,
                                           0x00, 0x00, 0x00, 0x01, 0x23, 0x45, 0x67, 0x89};

// example_record() with one channel of 4096 samples, from either encoder.
inline constexpr HeaderBytes kExampleSingleChannel = {0x12, 0x34, 0x50, 0xFF, 0xF7, 0x10, 0x0F, 0x3D,
                                                      0x00, 0x00, 0x00, 0x01, 0x23, 0x45, 0x67, 0x89};

inline HeaderBytes encoded(void (*encoder)(uint8_t*, const ravix_header_t*), const ravix_header_t& h) {
  HeaderBytes bytes{};
  encoder(bytes.data(), &h);
  return bytes;
}

}  // namespace ravix_test

#endif
