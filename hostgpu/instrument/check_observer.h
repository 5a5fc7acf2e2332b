// The checks a device's sanitizer makes, run on the access stream of the
// instrumented build: shared-memory races, barriers not reached by every
// thread, addresses outside every allocation, shared array and constant
// table, and addresses not aligned to their access's size.
//
// A launch with a finding fails at the next synchronising call that covers
// it: cudaErrorIllegalAddress for an address out of bounds,
// cudaErrorMisalignedAddress for a misaligned one, cudaErrorLaunchFailure for
// a race or a barrier fault. Each distinct finding (kind, kernel and source
// lines) is written once to standard error, when the launch that first shows
// it ends:
//
//   ravix check: misaligned address in kernel k (grid (1,1,1), block (32,1,1)): thread (0,0,0) of block (0,0,0)
//   reads 8 bytes at 0x55d0c2e1a204 (offset 4 of an allocation of 256 bytes) at k.cu:12, not a multiple of 8
//   (32 accesses in the launch)
//
// The checks are on for the whole process with RAVIX_HOSTGPU_CHECK=1 in the
// environment, or from a call of enable_checks. With RAVIX_HOSTGPU_CHECK_LOG
// naming a file as well, the process appends to it at exit one line per
// kernel it launched: "module kernel launches-checked launches-failed".
#ifndef RAVIX_HOSTGPU_INSTRUMENT_CHECK_OBSERVER_H
#define RAVIX_HOSTGPU_INSTRUMENT_CHECK_OBSERVER_H

#include <vector>

#include "instrument/check_findings.h"

namespace ravix_host::instrument {

// For the launches that start from now on. Not while a kernel runs.
void enable_checks();
void disable_checks();

// The distinct findings written since the last call (of launches that have
// ended), which are then forgotten. Not while a kernel runs.
std::vector<Finding> take_findings();

}  // namespace ravix_host::instrument

#endif
