// The beams as files that the field's tools read: SIGPROC filterbank files
// of detected power (one per fan beam, the tied-array beam, the waterfalls)
// and a DADA file of the tied-array beam's voltages, all in beams/.
#ifndef RAVIX_PIPELINE_BEAM_FILES_H
#define RAVIX_PIPELINE_BEAM_FILES_H

#include <string>
#include <vector>

#include "beamformer_chain.h"
#include "run_record.h"

namespace pipeline {

constexpr const char *kBeamFolder = "beams";

// Name of fan beam `beam`'s filterbank file under the output directory.
std::string fan_beam_file(uint32_t beam);

// Antenna 0's power per excision window (TF), before and after excision.
struct Waterfalls {
  const std::vector<float> &received;
  const std::vector<float> &excised;
};

// A file that cannot be written whole is removed, not listed, and noted as
// a problem of the run.

// Writes the filterbank of each fan beam of `spectra` (beams first_beam
// onwards, beam slowest, then spectrum, every channel fastest).
void write_fan_beam_files(const ObservationSize &size, const ObservationMetadata &meta, const std::vector<float> &spectra,
                          uint32_t first_beam, RunRecord &record);

// Writes the tied beam's power filterbank and its voltages as DADA, and the
// waterfalls as filterbanks.
void write_tied_beam_files(const ObservationSize &size, const ObservationMetadata &meta, const BeamformerResult &beams,
                           const Waterfalls &waterfalls, RunRecord &record);

}  // namespace pipeline

#endif
