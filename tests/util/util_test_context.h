// A filled parameter record for the voltage diagnostics tests.
#ifndef RAVIX_TESTS_UTIL_TEST_CONTEXT_H
#define RAVIX_TESTS_UTIL_TEST_CONTEXT_H

#include "ravix_util.h"

inline ravix_util_t test_context(unsigned nchan, unsigned nant) {
  ravix_util_t ctx{};
  ctx.nchan = nchan;
  ctx.nant = nant;
  ctx.ndim = 2;
  ctx.nbin = 256;
  ctx.chan_start = -1;
  ctx.locked = 1;
  ctx.lock_stable = 1;
  return ctx;
}

#endif
