// Source lines of instruction addresses of the running process, resolved at
// report time (not per access): the addresses are grouped by the loaded
// object that holds them and handed in one batch per object to
// llvm-symbolizer-16 (Debian's llvm-16); without it, locations are unknown.
#ifndef RAVIX_HOSTGPU_INSTRUMENT_SOURCE_LOCATION_H
#define RAVIX_HOSTGPU_INSTRUMENT_SOURCE_LOCATION_H

#include <cstdint>
#include <string>
#include <vector>

namespace ravix_host::instrument {

struct SourceLocation {
  std::string function;  // "??" when unknown
  std::string file;      // "??" when unknown
  unsigned line = 0;     // 0 when unknown
};

// One location per address, in the same order. For code inlined into the
// kernel, the innermost function and line (where the access is written).
std::vector<SourceLocation> locate(const std::vector<uintptr_t>& pcs);

}  // namespace ravix_host::instrument

#endif
