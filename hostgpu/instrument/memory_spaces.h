// Tells which memory space an address a kernel touches falls in, for the
// blocks one worker thread runs. Device allocations and constant tables do
// not change while a launch runs (cudaFree waits for the launch), so the
// regions found are kept for the rest of the launch.
#ifndef RAVIX_HOSTGPU_INSTRUMENT_MEMORY_SPACES_H
#define RAVIX_HOSTGPU_INSTRUMENT_MEMORY_SPACES_H

#include <vector>

#include "instrument/access_trace.h"
#include "instrument/loaded_objects.h"

namespace ravix_host::instrument {

struct Placement {
  MemorySpace space;
  AddressRange region;  // {0, 0} for local, runtime and unknown
};

class MemorySpaces {
 public:
  // Before each block. `launch_id` changes: the regions are looked up anew.
  void begin_block(const LaunchInfo& launch, uintptr_t dynamic_shared, const void* closure);
  // `frame`: the frame of the callback that reports the access, on the stack
  // of the kernel's thread, just below the kernel's own frames.
  Placement place(uintptr_t address, uintptr_t frame);

 private:
  uint64_t launch_id_ = 0;
  AddressRange dynamic_shared_{0, 0};
  AddressRange closure_{0, 0};
  AddressRange stack_{0, 0};
  std::vector<AddressRange> static_shared_;
  std::vector<AddressRange> images_;
  std::vector<Placement> found_;  // allocations and tables found during this launch
};

}  // namespace ravix_host::instrument

#endif
