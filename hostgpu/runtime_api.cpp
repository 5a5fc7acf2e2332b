// The CUDA runtime API on the host: errors, the one device, memory, copies
// and constant-table copies. Device memory is host memory, so copies of every
// direction are plain copies, run in order with the other work of their
// stream. As with CUDA, a copy that involves pageable host memory is complete
// when the call returns, and synchronous copies report the errors of earlier
// work.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "runtime_state.h"
#include "stream.h"
#include "stream_check.h"

namespace ravix_host {
namespace {

// Kept per host thread, so one thread neither sees nor clears an error recorded by another.
thread_local cudaError_t last_error = cudaSuccess;

// The live blocks from cudaMalloc and the counters reported by memory_counters(). The mutex guards
// every field, and cudaMalloc, cudaFree and the lookups may run in different threads.
struct Allocations {
  std::mutex mutex;
  std::map<uintptr_t, size_t> sizes;  // by start, ordered to find what holds an address
  // Counts calls, not blocks: failed and zero-size requests are included.
  size_t malloc_calls = 0;
  // Counts calls too, including those with a null or unknown pointer.
  size_t free_calls = 0;
  // The sum of the values in `sizes`; the two must change under the same lock.
  size_t bytes_live = 0;
};
// Constructed on first use, so that a call made during another file's static initialisation finds
// it ready.
Allocations& allocations() {
  static Allocations a;
  return a;
}

// The range test relies on the copy kinds being consecutive values from host-to-host to default.
bool valid_kind(cudaMemcpyKind kind) { return kind >= cudaMemcpyHostToHost && kind <= cudaMemcpyDefault; }

// True for a pointer anywhere inside a live cudaMalloc block, not just at its start.
bool is_device_memory(const void* p) {
  uintptr_t begin;
  size_t size;
  return find_allocation(reinterpret_cast<uintptr_t>(p), &begin, &size);
}

// Whether a copy of `kind` reads or writes host memory at `p`.
bool is_host_side(const void* p, cudaMemcpyKind kind, bool destination) {
  switch (kind) {
    case cudaMemcpyHostToHost: return true;
    case cudaMemcpyHostToDevice: return !destination;
    case cudaMemcpyDeviceToHost: return destination;
    case cudaMemcpyDeviceToDevice: return false;
    // With the default kind the direction is deduced from the pointer: whatever is not in a live
    // cudaMalloc block counts as host memory.
    default: return !is_device_memory(p);
  }
}

// Enqueues a copy on `stream`. A copy from or into pageable host memory is
// complete when this returns, as with CUDA, and so is any copy when
// `complete_on_return`; one into page-locked memory is not, and is checked
// in the checking mode until synchronised with.
cudaError_t enqueue_copy(void* dst, const void* src, size_t count, cudaMemcpyKind kind, cudaStream_t stream,
                         bool complete_on_return) {
  if (!valid_kind(kind)) return record(cudaErrorInvalidMemcpyDirection);
  if (!is_valid_stream(stream)) return record(cudaErrorInvalidResourceHandle);
  // An empty copy succeeds before the pointers are looked at, so they may be null, but its kind
  // and stream have already been checked.
  if (count == 0) return cudaSuccess;
  if (!dst || !src) return record(cudaErrorInvalidValue);
  bool host_dst = is_host_side(dst, kind, true);
  bool host_src = is_host_side(src, kind, false);
  // One pageable host side is enough to make the call wait. A device side does not matter here, so
  // a device-to-device copy is never pageable.
  bool pageable = (host_dst && !is_page_locked(dst, count)) || (host_src && !is_page_locked(src, count));
  // The queued work uses these views, while the classification above and the copy check below use
  // the caller's own pointers.
  void* to = stream_view(dst);
  const void* from = stream_view(src);
  // Receives the copy's place in the stream from enqueue(), to be waited on or checked below. It
  // is used only after enqueue() has succeeded.
  WorkPoint copy;
  cudaError_t status = enqueue(
      stream,
      [to, from, count] {
        std::memmove(to, from, count);
        return cudaSuccess;
      },
      nullptr, &copy);
  if (status != cudaSuccess) return status;
  // Waits for this copy alone and reports no error of earlier work; cudaMemcpy adds that by
  // synchronising the stream.
  if (pageable || complete_on_return)
    copy.wait();
  else if (host_dst && checking_sync())
    begin_copy_check(dst, count, stream, copy);
  return cudaSuccess;
}

// Enqueues a set of `count` bytes at `ptr`; `at` receives its place when
// there is anything to set.
cudaError_t enqueue_set(void* ptr, int value, size_t count, cudaStream_t stream, WorkPoint* at) {
  if (!is_valid_stream(stream)) return record(cudaErrorInvalidResourceHandle);
  // Returns without touching `at`, as the error returns around it do; cudaMemset relies on this to
  // tell whether there is work to wait for.
  if (count == 0) return cudaSuccess;
  if (!ptr) return record(cudaErrorInvalidValue);
  void* target = stream_view(ptr);
  return enqueue(
      stream,
      [target, value, count] {
        std::memset(target, value, count);
        return cudaSuccess;
      },
      nullptr, at);
}

}  // namespace

// Success does not clear an earlier error, and a newer error replaces an older one. The argument
// is handed back so that callers can record and return in one statement.
cudaError_t record(cudaError_t error) {
  if (error != cudaSuccess) last_error = error;
  return error;
}

// Finds the block with the highest start at or below `address`, without checking that the block
// reaches that far. The caller can thus learn which block an address past the end follows.
bool find_allocation_below(uintptr_t address, uintptr_t* begin, size_t* size) {
  Allocations& a = allocations();
  std::lock_guard lock(a.mutex);
  // upper_bound() gives the first start above the address, so the wanted block is the one before
  // it: with starts 0x1000 and 0x2000, address 0x1800 stops at 0x2000 and yields 0x1000. At
  // begin() there is no block below.
  auto it = a.sizes.upper_bound(address);
  if (it == a.sizes.begin()) return false;
  *begin = std::prev(it)->first;
  *size = std::prev(it)->second;
  return true;
}

// Adds the bounds check to find_allocation_below(): for 16 bytes at 0x1000, address 0x100f is
// inside and 0x1010 is not. The outputs are written only on success, and they are copies, so the
// block may be freed by another thread after the return.
bool find_allocation(uintptr_t address, uintptr_t* begin, size_t* size) {
  uintptr_t below;
  size_t bytes;
  if (!find_allocation_below(address, &below, &bytes) || address - below >= bytes) return false;
  *begin = below;
  *size = bytes;
  return true;
}

MemoryCounters memory_counters() {
  // One lock over the three reads, so that the counts belong to the same moment.
  std::lock_guard lock(allocations().mutex);
  return MemoryCounters{allocations().malloc_calls, allocations().free_calls, allocations().bytes_live};
}

}  // namespace ravix_host

using ravix_host::record;

extern "C" {

// Returns string literals, which the caller must not free. The switch has no default; a value
// outside the enumeration reaches the return after it.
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
    case cudaErrorIllegalAddress: return "cudaErrorIllegalAddress";
    case cudaErrorLaunchOutOfResources: return "cudaErrorLaunchOutOfResources";
    case cudaErrorLaunchTimeout: return "cudaErrorLaunchTimeout";
    case cudaErrorMisalignedAddress: return "cudaErrorMisalignedAddress";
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
    case cudaErrorIllegalAddress: return "an illegal memory access was encountered";
    case cudaErrorLaunchOutOfResources: return "too many resources requested for launch";
    case cudaErrorLaunchTimeout: return "the launch timed out and was terminated";
    case cudaErrorMisalignedAddress: return "misaligned address";
    case cudaErrorLaunchFailure: return "unspecified launch failure";
  }
  return "unrecognized error code";
}

// Reads and clears the calling thread's error, so a second call in a row gives success.
cudaError_t cudaGetLastError(void) {
  cudaError_t e = ravix_host::last_error;
  ravix_host::last_error = cudaSuccess;
  return e;
}

// Unlike cudaGetLastError, leaves the error in place for the next reader.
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
  // The host's physical memory in bytes, pages times page size, since device memory is taken from
  // it.
  prop->totalGlobalMem = static_cast<size_t>(sysconf(_SC_PHYS_PAGES)) * static_cast<size_t>(sysconf(_SC_PAGE_SIZE));
  // The shared memory, block and grid limits here are also written out in launch.cpp, where
  // check_configuration() enforces them. A change must be made in both places, or callers will be
  // told limits that launches do not follow.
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
  // hardware_concurrency() may return 0 when the number is unknown; at least one processor is
  // reported.
  prop->multiProcessorCount = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  return cudaSuccess;
}

cudaError_t cudaDeviceSynchronize(void) { return ravix_host::synchronize_device(); }

cudaError_t cudaDeviceReset(void) {
  // Pending work is finished first, so that errors it raises are already there to be dropped by
  // the next call. The status is ignored because a reset discards errors anyway.
  ravix_host::synchronize_device();
  ravix_host::forget_errors();
  ravix_host::last_error = cudaSuccess;
  return cudaSuccess;
}

cudaError_t cudaMalloc(void** ptr, size_t size) {
  auto& a = ravix_host::allocations();
  {
    // A separate short lock for the counter, so that the mutex is not held during the allocation
    // itself.
    std::lock_guard lock(a.mutex);
    ++a.malloc_calls;
  }
  if (!ptr) return record(cudaErrorInvalidValue);
  *ptr = nullptr;
  // Zero bytes is a success with a null pointer and no table entry. cudaFree accepts that null
  // pointer.
  if (size == 0) return cudaSuccess;
  // 256-byte alignment, as cudaMalloc guarantees, and no padding after the
  // last byte, so that the sanitizers see every overrun.
  void* p = nullptr;
  // On failure the caller's pointer stays null, as set above.
  if (posix_memalign(&p, 256, size) != 0) return record(cudaErrorMemoryAllocation);
  std::lock_guard lock(a.mutex);
  // The block is entered in the table before the caller gets the pointer, so later lookups and
  // cudaFree find it.
  a.sizes[reinterpret_cast<uintptr_t>(p)] = size;
  a.bytes_live += size;
  *ptr = p;
  return cudaSuccess;
}

cudaError_t cudaFree(void* ptr) {
  // As on a device, memory is freed only after the work that may use it.
  if (ptr) ravix_host::wait_for_all_work();
  auto& a = ravix_host::allocations();
  // Taken only after the wait above, so that other threads can allocate and look up blocks while
  // this one waits.
  std::lock_guard lock(a.mutex);
  ++a.free_calls;
  if (!ptr) return cudaSuccess;
  // Only the exact start of a live block is found. A pointer into its middle, or one from another
  // allocator, is refused and never reaches free().
  auto it = a.sizes.find(reinterpret_cast<uintptr_t>(ptr));
  if (it == a.sizes.end()) return record(cudaErrorInvalidValue);
  // The size has to be read before erase() invalidates the iterator.
  a.bytes_live -= it->second;
  a.sizes.erase(it);
  std::free(ptr);
  return cudaSuccess;
}

cudaError_t cudaMallocHost(void** ptr, size_t size) { return ravix_host::allocate_page_locked(ptr, size); }

cudaError_t cudaHostAlloc(void** ptr, size_t size, unsigned int flags) {
  // Bits other than these three are refused. The accepted ones have no further effect here, as
  // only the pointer and size are passed on.
  if (flags & ~static_cast<unsigned>(cudaHostAllocPortable | cudaHostAllocMapped | cudaHostAllocWriteCombined))
    return record(cudaErrorInvalidValue);
  return ravix_host::allocate_page_locked(ptr, size);
}

cudaError_t cudaFreeHost(void* ptr) {
  // Queued copies may still use the buffer, so it is released only after all work is done, as in
  // cudaFree.
  if (ptr) ravix_host::wait_for_all_work();
  return ravix_host::free_page_locked(ptr);
}

cudaError_t cudaMemcpyAsync(void* dst, const void* src, size_t count, cudaMemcpyKind kind, cudaStream_t stream) {
  return ravix_host::enqueue_copy(dst, src, count, kind, stream, false);
}

cudaError_t cudaMemcpy(void* dst, const void* src, size_t count, cudaMemcpyKind kind) {
  cudaError_t status = ravix_host::enqueue_copy(dst, src, count, kind, nullptr, false);
  // Waits even when the copy was refused, and covers a copy into page-locked memory that
  // enqueue_copy() left running. The copy's own error takes precedence over one from earlier work.
  cudaError_t earlier = ravix_host::synchronize_stream(nullptr);
  return status != cudaSuccess ? status : earlier;
}

cudaError_t cudaMemsetAsync(void* ptr, int value, size_t count, cudaStream_t stream) {
  return ravix_host::enqueue_set(ptr, value, count, stream, nullptr);
}

// Complete on return, without reporting the errors of earlier work.
cudaError_t cudaMemset(void* ptr, int value, size_t count) {
  ravix_host::WorkPoint set;
  cudaError_t status = ravix_host::enqueue_set(ptr, value, count, nullptr, &set);
  // `queue` stays unset when nothing was queued, as for zero bytes or a null pointer, and there is
  // then nothing to wait for.
  if (set.queue) set.wait();
  return status;
}

cudaError_t ravix_host_memcpy_to_symbol(const void* symbol, const void* src, size_t count, size_t offset,
                                        cudaMemcpyKind kind, cudaStream_t stream) {
  size_t size = 0;
  // The lookup takes the table's registered start address, so a position inside the table must be
  // given through `offset`.
  if (!ravix_host::find_symbol(symbol, &size)) return record(cudaErrorInvalidSymbol);
  // The table is on the device side, so only kinds that write to the device, or the default, make
  // sense.
  if (kind != cudaMemcpyHostToDevice && kind != cudaMemcpyDeviceToDevice && kind != cudaMemcpyDefault)
    return record(cudaErrorInvalidMemcpyDirection);
  // Written as a subtraction because offset + count could wrap around. Testing `offset` first
  // keeps size - offset from wrapping: with size 16 and offset 12, a count of 4 passes and 8 is
  // refused.
  if (offset > size || count > size - offset) return record(cudaErrorInvalidValue);
  return ravix_host::enqueue_copy(static_cast<char*>(const_cast<void*>(symbol)) + offset, src, count, kind, stream,
                                  false);
}

cudaError_t ravix_host_memcpy_from_symbol(void* dst, const void* symbol, size_t count, size_t offset,
                                          cudaMemcpyKind kind, cudaStream_t stream) {
  size_t size = 0;
  if (!ravix_host::find_symbol(symbol, &size)) return record(cudaErrorInvalidSymbol);
  // Here the table is the source, so the kind must read from the device or be the default.
  if (kind != cudaMemcpyDeviceToHost && kind != cudaMemcpyDeviceToDevice && kind != cudaMemcpyDefault)
    return record(cudaErrorInvalidMemcpyDirection);
  // The same overflow-proof bounds check as for copies into a table; reading up to the last byte
  // is allowed.
  if (offset > size || count > size - offset) return record(cudaErrorInvalidValue);
  // Complete on return: the same call serves cudaMemcpyFromSymbol, which is.
  return ravix_host::enqueue_copy(dst, static_cast<const char*>(symbol) + offset, count, kind, stream, true);
}

}  // extern "C"
