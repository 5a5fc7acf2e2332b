// Writes the beam files of a made-up beamformer result whose every value
// says where it belongs (beam, spectrum, channel), for product_readers.py
// to read back with the field's tools and check value by value.
//
// usage: coded_beam_files DIR   (3 channels, 2 antennas, 2 blocks of 2048)
#include <cstdio>

#include "beam_files.h"

namespace {

using namespace pipeline;

const ObservationSize kSize{2, 3, 2048, 2, 1};

// The value of channel c of spectrum s of beam b: exact in a float.
float code(uint64_t b, uint64_t s, uint64_t c) { return static_cast<float>(b * 100000 + s * 10 + c); }

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fputs("usage: coded_beam_files DIR\n", stderr);
    return 1;
  }
  const uint64_t samples = kSize.samples_per_signal();
  const uint64_t fan = samples / Processing::kFanIntegration;
  const uint64_t windows = samples / Processing::kSkWindow;
  BeamformerResult beams;
  for (uint64_t b = 0; b < Processing::kBeams; ++b)
    for (uint64_t s = 0; s < fan; ++s)
      for (uint64_t c = 0; c < kSize.nchan; ++c) beams.fan_spectra.push_back(code(b, s, c));
  std::vector<float> received, excised;
  for (uint64_t s = 0; s < samples; ++s) {
    for (uint64_t c = 0; c < kSize.nchan; ++c) {
      beams.tied_spectra.push_back(code(30, s, c));
      // Real part: the sample modulo 100; imaginary part: minus the channel.
      beams.tied_voltages.push_back(static_cast<int8_t>(s % 100));
      beams.tied_voltages.push_back(static_cast<int8_t>(-static_cast<int>(c) - 1));
      if (s < windows) {
        received.push_back(code(40, s, c));
        excised.push_back(code(50, s, c));
      }
    }
  }
  RunRecord record;
  record.output_dir = argv[1];
  const ObservationMetadata meta = synthetic_metadata(kSize.nchan);
  write_fan_beam_files(kSize, meta, beams.fan_spectra, 0, record);
  write_tied_beam_files(kSize, meta, beams, {received, excised}, record);
  for (const std::string &p : record.problems) std::fprintf(stderr, "ERROR: %s\n", p.c_str());
  return record.problems.empty() ? 0 : 1;
}
