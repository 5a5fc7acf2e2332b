// Sample words for the tests of the reordering, rephasing and summing kernels:
// random contents, and what a buffer must hold after a kernel wrote its start.
#ifndef RAVIX_TESTS_BEAMFORMER_TRANSPOSE_DEVICE_WORDS_H
#define RAVIX_TESTS_BEAMFORMER_TRANSPOSE_DEVICE_WORDS_H

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

inline std::vector<uint16_t> random_words(size_t count, uint32_t seed) {
  std::mt19937 generator(seed);
  std::uniform_int_distribution<unsigned> word(0, 0xffff);
  std::vector<uint16_t> words(count);
  for (uint16_t& w : words) w = static_cast<uint16_t>(word(generator));
  return words;
}

// Words a kernel must not write, placed after the output it may write.
constexpr uint16_t untouched_word = 0xa5c3;

// Host contents expected of a buffer of `total` words whose first words are
// `written` and whose rest still holds `before`.
inline std::vector<uint16_t> written_then_untouched(const std::vector<uint16_t>& written,
                                                   const std::vector<uint16_t>& before) {
  std::vector<uint16_t> expected = before;
  std::copy(written.begin(), written.end(), expected.begin());
  return expected;
}

#endif
