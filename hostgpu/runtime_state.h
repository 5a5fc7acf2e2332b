// State that the runtime API, the registry, the streams and the launcher
// share: the last error of cudaGetLastError and the registered kernels and
// constant tables.
#ifndef RAVIX_HOSTGPU_RUNTIME_STATE_H
#define RAVIX_HOSTGPU_RUNTIME_STATE_H

#include "host_cuda_runtime.h"

namespace ravix_host {

// Records `error` as the last error (when it is one) and returns it.
cudaError_t record(cudaError_t error);

// Registered kernels and constant tables, looked up by host address.
struct KernelInfo {
  std::string module;
  std::string name;
  size_t static_shared_bytes;
};
bool find_kernel(const void* fn, KernelInfo* info);
bool find_symbol(const void* address, size_t* size);

// The device allocation that holds `address`, if any: its start and size.
bool find_allocation(uintptr_t address, uintptr_t* begin, size_t* size);
// The registered constant table that holds `address`, if any: its start and
// size (for the instrumented build's memory spaces).
bool find_symbol_containing(uintptr_t address, uintptr_t* begin, size_t* size);
// The device allocation that starts nearest at or below `address`, whether
// or not it holds it (to say how far past its end an address lies).
bool find_allocation_below(uintptr_t address, uintptr_t* begin, size_t* size);

}  // namespace ravix_host

#endif
