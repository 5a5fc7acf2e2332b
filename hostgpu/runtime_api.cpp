// The CUDA runtime API on the host: errors, the one device, memory, streams
// and constant-table copies. Device memory is host memory, so copies of every
// direction are plain copies; kernels run when they are launched, so a
// stream's work is always complete and in order.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

#include "runtime_state.h"

struct CUstream_st {
  int unused;
};

namespace ravix_host {
namespace {

thread_local cudaError_t last_error = cudaSuccess;
std::atomic<int> pending_error{cudaSuccess};

std::mutex streams_mutex;
std::set<cudaStream_t>& streams() {
  static std::set<cudaStream_t> s;
  return s;
}

struct Allocations {
  std::mutex mutex;
  std::unordered_map<void*, size_t> sizes;
  size_t malloc_calls = 0;
  size_t free_calls = 0;
  size_t bytes_live = 0;
};
Allocations& allocations() {
  static Allocations a;
  return a;
}

bool valid_kind(cudaMemcpyKind kind) { return kind >= cudaMemcpyHostToHost && kind <= cudaMemcpyDefault; }

}  // namespace

cudaError_t record(cudaError_t error) {
  if (error != cudaSuccess) last_error = error;
  return error;
}

void set_pending_error(cudaError_t error) {
  int expected = cudaSuccess;
  pending_error.compare_exchange_strong(expected, error);
}

cudaError_t take_pending_error() { return record(static_cast<cudaError_t>(pending_error.exchange(cudaSuccess))); }

bool is_valid_stream(cudaStream_t stream) {
  if (stream == nullptr) return true;
  std::lock_guard lock(streams_mutex);
  return streams().count(stream) != 0;
}

MemoryCounters memory_counters() {
  std::lock_guard lock(allocations().mutex);
  return MemoryCounters{allocations().malloc_calls, allocations().free_calls, allocations().bytes_live};
}

}  // namespace ravix_host

using ravix_host::record;

extern "C" {

const char* cudaGetErrorName(cudaError_t error) {
  switch (error) {
    case cudaSuccess: return "cudaSuccess";
    case cudaErrorInvalidValue: return "cudaErrorInvalidValue";
    case cudaErrorMemoryAllocation: return "cudaErrorMemoryAllocation";
    case cudaErrorInitializationError: return "cudaErrorInitializationError";
    case cudaErrorInvalidConfiguration: return "cudaErrorInvalidConfiguration";
    case cudaErrorInvalidSymbol: return "cudaErrorInvalidSymbol";
    case cudaErrorInvalidDevicePointer: return "cudaErrorInvalidDevicePointer";
    case cudaErrorInvalidMemcpyDirection: return "cudaErrorInvalidMemcpyDirection";
    case cudaErrorInsufficientDriver: return "cudaErrorInsufficientDriver";
    case cudaErrorInvalidDeviceFunction: return "cudaErrorInvalidDeviceFunction";
    case cudaErrorNoDevice: return "cudaErrorNoDevice";
    case cudaErrorInvalidDevice: return "cudaErrorInvalidDevice";
    case cudaErrorInvalidResourceHandle: return "cudaErrorInvalidResourceHandle";
    case cudaErrorNotReady: return "cudaErrorNotReady";
    case cudaErrorLaunchOutOfResources: return "cudaErrorLaunchOutOfResources";
    case cudaErrorLaunchTimeout: return "cudaErrorLaunchTimeout";
    case cudaErrorLaunchFailure: return "cudaErrorLaunchFailure";
  }
  return "cudaErrorUnknown";
}

const char* cudaGetErrorString(cudaError_t error) {
  switch (error) {
    case cudaSuccess: return "no error";
    case cudaErrorInvalidValue: return "invalid argument";
    case cudaErrorMemoryAllocation: return "out of memory";
    case cudaErrorInitializationError: return "initialization error";
    case cudaErrorInvalidConfiguration: return "invalid configuration argument";
    case cudaErrorInvalidSymbol: return "invalid device symbol";
    case cudaErrorInvalidDevicePointer: return "invalid device pointer";
    case cudaErrorInvalidMemcpyDirection: return "invalid copy direction for memcpy";
    case cudaErrorInsufficientDriver: return "CUDA driver version is insufficient for CUDA runtime version";
    case cudaErrorInvalidDeviceFunction: return "invalid device function";
    case cudaErrorNoDevice: return "no CUDA-capable device is detected";
    case cudaErrorInvalidDevice: return "invalid device ordinal";
    case cudaErrorInvalidResourceHandle: return "invalid resource handle";
    case cudaErrorNotReady: return "device not ready";
    case cudaErrorLaunchOutOfResources: return "too many resources requested for launch";
    case cudaErrorLaunchTimeout: return "the launch timed out and was terminated";
    case cudaErrorLaunchFailure: return "unspecified launch failure";
  }
  return "unrecognized error code";
}

cudaError_t cudaGetLastError(void) {
  cudaError_t e = ravix_host::last_error;
  ravix_host::last_error = cudaSuccess;
  return e;
}

cudaError_t cudaPeekAtLastError(void) { return ravix_host::last_error; }

cudaError_t cudaGetDeviceCount(int* count) {
  if (!count) return record(cudaErrorInvalidValue);
  *count = 1;
  return cudaSuccess;
}

cudaError_t cudaGetDevice(int* device) {
  if (!device) return record(cudaErrorInvalidValue);
  *device = 0;
  return cudaSuccess;
}

cudaError_t cudaSetDevice(int device) { return device == 0 ? cudaSuccess : record(cudaErrorInvalidDevice); }

cudaError_t cudaGetDeviceProperties(cudaDeviceProp* prop, int device) {
  if (!prop) return record(cudaErrorInvalidValue);
  if (device != 0) return record(cudaErrorInvalidDevice);
  *prop = cudaDeviceProp{};
  std::snprintf(prop->name, sizeof prop->name, "ravix host execution layer");
  prop->totalGlobalMem = static_cast<size_t>(sysconf(_SC_PHYS_PAGES)) * static_cast<size_t>(sysconf(_SC_PAGE_SIZE));
  prop->sharedMemPerBlock = 48 * 1024;
  prop->regsPerBlock = 65536;
  prop->warpSize = 32;
  prop->maxThreadsPerBlock = 1024;
  prop->maxThreadsDim[0] = 1024;
  prop->maxThreadsDim[1] = 1024;
  prop->maxThreadsDim[2] = 64;
  prop->maxGridSize[0] = 2147483647;
  prop->maxGridSize[1] = 65535;
  prop->maxGridSize[2] = 65535;
  prop->totalConstMem = 65536;
  prop->major = 7;
  prop->minor = 5;
  prop->multiProcessorCount = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  return cudaSuccess;
}

cudaError_t cudaDeviceSynchronize(void) { return ravix_host::take_pending_error(); }

cudaError_t cudaDeviceReset(void) {
  ravix_host::take_pending_error();
  ravix_host::last_error = cudaSuccess;
  return cudaSuccess;
}

cudaError_t cudaMalloc(void** ptr, size_t size) {
  auto& a = ravix_host::allocations();
  {
    std::lock_guard lock(a.mutex);
    ++a.malloc_calls;
  }
  if (!ptr) return record(cudaErrorInvalidValue);
  *ptr = nullptr;
  if (size == 0) return cudaSuccess;
  // 256-byte alignment, as cudaMalloc guarantees, and no padding after the
  // last byte, so that the sanitizers see every overrun.
  void* p = nullptr;
  if (posix_memalign(&p, 256, size) != 0) return record(cudaErrorMemoryAllocation);
  std::lock_guard lock(a.mutex);
  a.sizes[p] = size;
  a.bytes_live += size;
  *ptr = p;
  return cudaSuccess;
}

cudaError_t cudaFree(void* ptr) {
  auto& a = ravix_host::allocations();
  std::lock_guard lock(a.mutex);
  ++a.free_calls;
  if (!ptr) return cudaSuccess;
  auto it = a.sizes.find(ptr);
  if (it == a.sizes.end()) return record(cudaErrorInvalidValue);
  a.bytes_live -= it->second;
  a.sizes.erase(it);
  std::free(ptr);
  return cudaSuccess;
}

cudaError_t cudaMallocHost(void** ptr, size_t size) {
  if (!ptr) return record(cudaErrorInvalidValue);
  *ptr = size ? std::aligned_alloc(256, (size + 255) / 256 * 256) : nullptr;
  return size && !*ptr ? record(cudaErrorMemoryAllocation) : cudaSuccess;
}

cudaError_t cudaFreeHost(void* ptr) {
  std::free(ptr);
  return cudaSuccess;
}

cudaError_t cudaMemcpyAsync(void* dst, const void* src, size_t count, cudaMemcpyKind kind, cudaStream_t stream) {
  if (!ravix_host::valid_kind(kind)) return record(cudaErrorInvalidMemcpyDirection);
  if (!ravix_host::is_valid_stream(stream)) return record(cudaErrorInvalidResourceHandle);
  if (count == 0) return cudaSuccess;
  if (!dst || !src) return record(cudaErrorInvalidValue);
  std::memmove(dst, src, count);
  return cudaSuccess;
}

cudaError_t cudaMemcpy(void* dst, const void* src, size_t count, cudaMemcpyKind kind) {
  cudaError_t status = cudaMemcpyAsync(dst, src, count, kind, nullptr);
  cudaError_t pending = ravix_host::take_pending_error();
  return status != cudaSuccess ? status : pending;
}

cudaError_t cudaMemsetAsync(void* ptr, int value, size_t count, cudaStream_t stream) {
  if (!ravix_host::is_valid_stream(stream)) return record(cudaErrorInvalidResourceHandle);
  if (count == 0) return cudaSuccess;
  if (!ptr) return record(cudaErrorInvalidValue);
  std::memset(ptr, value, count);
  return cudaSuccess;
}

cudaError_t cudaMemset(void* ptr, int value, size_t count) { return cudaMemsetAsync(ptr, value, count, nullptr); }

cudaError_t cudaStreamCreate(cudaStream_t* stream) {
  if (!stream) return record(cudaErrorInvalidValue);
  *stream = new CUstream_st{};
  std::lock_guard lock(ravix_host::streams_mutex);
  ravix_host::streams().insert(*stream);
  return cudaSuccess;
}

cudaError_t cudaStreamDestroy(cudaStream_t stream) {
  {
    std::lock_guard lock(ravix_host::streams_mutex);
    if (stream == nullptr || ravix_host::streams().erase(stream) == 0) return record(cudaErrorInvalidResourceHandle);
  }
  delete stream;
  return cudaSuccess;
}

cudaError_t cudaStreamSynchronize(cudaStream_t stream) {
  if (!ravix_host::is_valid_stream(stream)) return record(cudaErrorInvalidResourceHandle);
  return ravix_host::take_pending_error();
}

cudaError_t cudaStreamQuery(cudaStream_t stream) {
  return ravix_host::is_valid_stream(stream) ? cudaSuccess : record(cudaErrorInvalidResourceHandle);
}

cudaError_t ravix_host_memcpy_to_symbol(const void* symbol, const void* src, size_t count, size_t offset,
                                        cudaMemcpyKind kind, cudaStream_t stream) {
  size_t size = 0;
  if (!ravix_host::find_symbol(symbol, &size)) return record(cudaErrorInvalidSymbol);
  if (kind != cudaMemcpyHostToDevice && kind != cudaMemcpyDeviceToDevice && kind != cudaMemcpyDefault)
    return record(cudaErrorInvalidMemcpyDirection);
  if (offset > size || count > size - offset) return record(cudaErrorInvalidValue);
  return cudaMemcpyAsync(static_cast<char*>(const_cast<void*>(symbol)) + offset, src, count, kind, stream);
}

cudaError_t ravix_host_memcpy_from_symbol(void* dst, const void* symbol, size_t count, size_t offset,
                                          cudaMemcpyKind kind, cudaStream_t stream) {
  size_t size = 0;
  if (!ravix_host::find_symbol(symbol, &size)) return record(cudaErrorInvalidSymbol);
  if (kind != cudaMemcpyDeviceToHost && kind != cudaMemcpyDeviceToDevice && kind != cudaMemcpyDefault)
    return record(cudaErrorInvalidMemcpyDirection);
  if (offset > size || count > size - offset) return record(cudaErrorInvalidValue);
  return cudaMemcpyAsync(dst, static_cast<const char*>(symbol) + offset, count, kind, stream);
}

}  // extern "C"
