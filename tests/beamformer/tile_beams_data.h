// Reproducible random inputs of the beam-forming tests and benchmarks.
#ifndef RAVIX_TESTS_BEAMFORMER_TILE_BEAMS_DATA_H
#define RAVIX_TESTS_BEAMFORMER_TILE_BEAMS_DATA_H

#include <cstdint>
#include <random>
#include <vector>

// Uniformly random signed bytes (parts of complex 8-bit samples).
inline std::vector<int8_t> random_codes(size_t count, uint32_t seed) {
  std::mt19937 generator(seed);
  std::uniform_int_distribution<int> code(-128, 127);
  std::vector<int8_t> codes(count);
  for (int8_t& c : codes) c = static_cast<int8_t>(code(generator));
  return codes;
}

inline std::vector<float> random_floats(size_t count, float low, float high, uint32_t seed) {
  std::mt19937 generator(seed);
  std::uniform_real_distribution<float> value(low, high);
  std::vector<float> values(count);
  for (float& v : values) v = value(generator);
  return values;
}

#endif  // RAVIX_TESTS_BEAMFORMER_TILE_BEAMS_DATA_H
