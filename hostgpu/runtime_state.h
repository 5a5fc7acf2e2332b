// State that the runtime API, the registry and the launcher share: the last
// error of cudaGetLastError, the error of a kernel that failed while running
// (reported by the next synchronising call) and the set of live streams.
#ifndef RAVIX_HOSTGPU_RUNTIME_STATE_H
#define RAVIX_HOSTGPU_RUNTIME_STATE_H

#include "host_cuda_runtime.h"

namespace ravix_host {

// Records `error` as the last error (when it is one) and returns it.
cudaError_t record(cudaError_t error);

// A kernel failed while its blocks ran: the next synchronising call says so.
void set_pending_error(cudaError_t error);
// The pending error, cleared, as the result of a synchronising call.
cudaError_t take_pending_error();

bool is_valid_stream(cudaStream_t stream);

// Registered kernels and constant tables, looked up by host address.
struct KernelInfo {
  std::string module;
  std::string name;
  size_t static_shared_bytes;
};
bool find_kernel(const void* fn, KernelInfo* info);
bool find_symbol(const void* address, size_t* size);

}  // namespace ravix_host

#endif
