// Observation sizes for the tests, by their shape alone: one block of the
// shortest length unless asked otherwise.
#ifndef RAVIX_TESTS_PIPELINE_OBSERVATION_SHAPE_H
#define RAVIX_TESTS_PIPELINE_OBSERVATION_SHAPE_H

#include <cstdint>

#include "observation.h"

inline pipeline::ObservationSize observation_shape(uint32_t nant, uint32_t nchan, uint32_t ndat = 2048,
                                                   uint32_t nblock = 1) {
  pipeline::ObservationSize s;
  s.nant = nant;
  s.nchan = nchan;
  s.ndat = ndat;
  s.nblock = nblock;
  return s;
}

#endif
