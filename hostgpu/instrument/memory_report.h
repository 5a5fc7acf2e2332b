// The memory profile as Markdown: per kernel a table of its source lines
// (warp accesses, sectors against the minimum, efficiency, bank-conflict
// degree, constant addresses) and a summary line.
#ifndef RAVIX_HOSTGPU_INSTRUMENT_MEMORY_REPORT_H
#define RAVIX_HOSTGPU_INSTRUMENT_MEMORY_REPORT_H

#include <string>
#include <vector>

#include "instrument/memory_profile.h"
#include "instrument/source_location.h"

namespace ravix_host::instrument {

// One source line's accesses to one memory space, summed over the
// instructions that the compiler made of it.
struct LineProfile {
  SourceLocation where;
  InstructionProfile profile;
};

// The instructions of `kernel` by source line (paths shortened by
// `source_root` when they start with it), in line order.
std::vector<LineProfile> lines_of(const KernelProfile& kernel, const std::string& source_root);

// One sentence on the kernel: bytes moved against the minimum, sector
// efficiency, the worst and mean conflict degree, constant serialisation.
std::string kernel_summary(const KernelProfile& kernel);

// The Markdown of `kernels` (each with its table and summary line).
std::string markdown_report(const std::vector<KernelProfile>& kernels, const std::string& source_root);

}  // namespace ravix_host::instrument

#endif
