// Synthesis of the observation's voltages from the sky model.
#ifndef RAVIX_PIPELINE_SYNTHESIS_H
#define RAVIX_PIPELINE_SYNTHESIS_H

#include <cstdint>
#include <vector>

#include "observation.h"

namespace pipeline {

// Complex 8-bit voltages of the whole observation in TFS order (real part
// first), block after block: Gaussian receiver noise per antenna, the source
// (a dispersed pulsar) delayed, scaled and phased per antenna, and the
// interference bursts, rounded to the nearest code and clipped to -127..127.
std::vector<int8_t> synthesise(const ObservationSize &size, const SkyModel &sky);

}  // namespace pipeline

#endif
