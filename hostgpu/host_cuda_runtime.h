/*
 * The host execution layer: a stand-in for the CUDA runtime that runs kernels
 * on the CPU. Every thread of a block is a cooperative fiber, so barriers and
 * warp shuffles are real synchronisation points; blocks run in parallel on all
 * cores. Names, types, status codes and meanings follow the CUDA runtime, so
 * that the same sources compile with nvcc against the real runtime.
 *
 * The runtime API part of this header is plain C, so that C programs can call
 * the GPU modules built against this layer. The device-side part (threadIdx,
 * __syncthreads, shuffles, intrinsics) is C++ only.
 */
#ifndef RAVIX_HOST_CUDA_RUNTIME_H
#define RAVIX_HOST_CUDA_RUNTIME_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Vector types (layout and alignment as in the CUDA headers) ---- */
typedef struct __attribute__((aligned(2))) char2 { signed char x, y; } char2;
typedef struct __attribute__((aligned(2))) uchar2 { unsigned char x, y; } uchar2;
typedef struct __attribute__((aligned(4))) char4 { signed char x, y, z, w; } char4;
typedef struct __attribute__((aligned(4))) short2 { short x, y; } short2;
typedef struct __attribute__((aligned(8))) int2 { int x, y; } int2;
typedef struct uint3 { unsigned int x, y, z; } uint3;
typedef struct __attribute__((aligned(8))) float2 { float x, y; } float2;
typedef struct __attribute__((aligned(16))) float4 { float x, y, z, w; } float4;
typedef struct __attribute__((aligned(16))) double2 { double x, y; } double2;

#ifdef __cplusplus
struct dim3 {
  unsigned int x, y, z;
  constexpr dim3(unsigned int vx = 1, unsigned int vy = 1, unsigned int vz = 1) : x(vx), y(vy), z(vz) {}
  constexpr dim3(uint3 v) : x(v.x), y(v.y), z(v.z) {}
};
#else
typedef struct dim3 { unsigned int x, y, z; } dim3;
#endif

/* ---- Status codes (the CUDA runtime's values) ---- */
typedef enum cudaError {
  cudaSuccess = 0,
  cudaErrorInvalidValue = 1,
  cudaErrorMemoryAllocation = 2,
  cudaErrorInitializationError = 3,
  cudaErrorInvalidConfiguration = 9,
  cudaErrorInvalidSymbol = 13,
  cudaErrorInvalidDevicePointer = 17,
  cudaErrorInvalidMemcpyDirection = 21,
  cudaErrorInsufficientDriver = 35,
  cudaErrorInvalidDeviceFunction = 98,
  cudaErrorNoDevice = 100,
  cudaErrorInvalidDevice = 101,
  cudaErrorInvalidResourceHandle = 400,
  cudaErrorNotReady = 600,
  cudaErrorIllegalAddress = 700,
  cudaErrorLaunchOutOfResources = 701,
  cudaErrorLaunchTimeout = 702,
  cudaErrorMisalignedAddress = 716,
  cudaErrorLaunchFailure = 719
} cudaError_t;

typedef enum cudaMemcpyKind {
  cudaMemcpyHostToHost = 0,
  cudaMemcpyHostToDevice = 1,
  cudaMemcpyDeviceToHost = 2,
  cudaMemcpyDeviceToDevice = 3,
  cudaMemcpyDefault = 4
} cudaMemcpyKind;

typedef struct CUstream_st* cudaStream_t;
typedef struct CUevent_st* cudaEvent_t;

#define cudaStreamDefault 0x00
#define cudaStreamNonBlocking 0x01 /* no implicit ordering with the legacy stream 0 */
#define cudaEventDefault 0x00
#define cudaEventBlockingSync 0x01
#define cudaEventDisableTiming 0x02
#define cudaHostAllocDefault 0x00
#define cudaHostAllocPortable 0x01
#define cudaHostAllocMapped 0x02
#define cudaHostAllocWriteCombined 0x04

typedef struct cudaDeviceProp {
  char name[256];
  size_t totalGlobalMem;
  size_t sharedMemPerBlock;
  int regsPerBlock;
  int warpSize;
  int maxThreadsPerBlock;
  int maxThreadsDim[3];
  int maxGridSize[3];
  size_t totalConstMem;
  int major;
  int minor;
  int multiProcessorCount;
} cudaDeviceProp;

/* ---- Runtime API ---- */
const char* cudaGetErrorString(cudaError_t error);
const char* cudaGetErrorName(cudaError_t error);
cudaError_t cudaGetLastError(void);
cudaError_t cudaPeekAtLastError(void);

cudaError_t cudaGetDeviceCount(int* count);
cudaError_t cudaGetDevice(int* device);
cudaError_t cudaSetDevice(int device);
cudaError_t cudaGetDeviceProperties(cudaDeviceProp* prop, int device);
cudaError_t cudaDeviceSynchronize(void);
cudaError_t cudaDeviceReset(void);

cudaError_t cudaMalloc(void** ptr, size_t size);
cudaError_t cudaFree(void* ptr);
cudaError_t cudaMallocHost(void** ptr, size_t size);
cudaError_t cudaHostAlloc(void** ptr, size_t size, unsigned int flags);
cudaError_t cudaFreeHost(void* ptr);
cudaError_t cudaMemcpy(void* dst, const void* src, size_t count, cudaMemcpyKind kind);
cudaError_t cudaMemcpyAsync(void* dst, const void* src, size_t count, cudaMemcpyKind kind, cudaStream_t stream);
cudaError_t cudaMemset(void* ptr, int value, size_t count);
cudaError_t cudaMemsetAsync(void* ptr, int value, size_t count, cudaStream_t stream);

/* Work on a stream runs in order on a worker thread of that stream; the call
 * that enqueues it returns at once. Errors raised while work runs are
 * returned by the next synchronising call that covers that work. */
cudaError_t cudaStreamCreate(cudaStream_t* stream);
cudaError_t cudaStreamCreateWithFlags(cudaStream_t* stream, unsigned int flags);
cudaError_t cudaStreamDestroy(cudaStream_t stream);
cudaError_t cudaStreamSynchronize(cudaStream_t stream);
cudaError_t cudaStreamQuery(cudaStream_t stream);
cudaError_t cudaStreamWaitEvent(cudaStream_t stream, cudaEvent_t event, unsigned int flags);
/* Enqueues a call of fn(user_data) on the host, in order with the stream's
 * other work; it must not call the runtime. */
typedef void (*cudaHostFn_t)(void* user_data);
cudaError_t cudaLaunchHostFunc(cudaStream_t stream, cudaHostFn_t fn, void* user_data);

cudaError_t cudaEventCreate(cudaEvent_t* event);
cudaError_t cudaEventCreateWithFlags(cudaEvent_t* event, unsigned int flags);
cudaError_t cudaEventDestroy(cudaEvent_t event);
cudaError_t cudaEventRecord(cudaEvent_t event, cudaStream_t stream);
cudaError_t cudaEventSynchronize(cudaEvent_t event);
cudaError_t cudaEventQuery(cudaEvent_t event);
cudaError_t cudaEventElapsedTime(float* ms, cudaEvent_t start, cudaEvent_t end);

/* Copies into and out of a registered constant table, addressed by its host
 * address. A copy that does not fit the table fails and copies nothing. */
cudaError_t ravix_host_memcpy_to_symbol(const void* symbol, const void* src, size_t count, size_t offset,
                                        cudaMemcpyKind kind, cudaStream_t stream);
cudaError_t ravix_host_memcpy_from_symbol(void* dst, const void* symbol, size_t count, size_t offset,
                                          cudaMemcpyKind kind, cudaStream_t stream);

#ifdef __cplusplus
} /* extern "C" */

/* ---- C++ part: symbol copies, launch, device-side builtins ---- */
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

static inline float2 make_float2(float x, float y) { return float2{x, y}; }
static inline float4 make_float4(float x, float y, float z, float w) { return float4{x, y, z, w}; }
static inline int2 make_int2(int x, int y) { return int2{x, y}; }
static inline char2 make_char2(signed char x, signed char y) { return char2{x, y}; }
static inline short2 make_short2(short x, short y) { return short2{x, y}; }
static inline double2 make_double2(double x, double y) { return double2{x, y}; }

template <class T>
cudaError_t cudaMemcpyToSymbol(const T& symbol, const void* src, size_t count, size_t offset = 0,
                               cudaMemcpyKind kind = cudaMemcpyHostToDevice) {
  return ravix_host_memcpy_to_symbol(&symbol, src, count, offset, kind, nullptr);
}
template <class T>
cudaError_t cudaMemcpyToSymbolAsync(const T& symbol, const void* src, size_t count, size_t offset = 0,
                                    cudaMemcpyKind kind = cudaMemcpyHostToDevice, cudaStream_t stream = nullptr) {
  return ravix_host_memcpy_to_symbol(&symbol, src, count, offset, kind, stream);
}
template <class T>
cudaError_t cudaMemcpyFromSymbol(void* dst, const T& symbol, size_t count, size_t offset = 0,
                                 cudaMemcpyKind kind = cudaMemcpyDeviceToHost) {
  return ravix_host_memcpy_from_symbol(dst, &symbol, count, offset, kind, nullptr);
}
template <class T>
cudaError_t cudaMalloc(T** ptr, size_t size) {
  return cudaMalloc(reinterpret_cast<void**>(ptr), size);
}

namespace ravix_host {

/* Per-block and per-thread indices of the fiber that is running. */
struct BlockCoordinates {
  uint3 block_idx;
  dim3 block_dim;
  dim3 grid_dim;
};
struct ThreadIndex {
  uint3 idx;
  unsigned linear;  // x fastest, then y, then z
};
/* Set by the scheduler whenever a thread of a block gets the core, so that
 * kernels read their indices with a load instead of a call. Initial-exec:
 * an offset from the thread pointer, as in the library itself. */
#define RAVIX_HOST_FAST_TLS __attribute__((tls_model("initial-exec")))
extern __thread ThreadIndex* running_thread RAVIX_HOST_FAST_TLS;
extern __thread const BlockCoordinates* running_block RAVIX_HOST_FAST_TLS;
inline const BlockCoordinates& current_block() { return *running_block; }
inline const uint3& current_thread_idx() { return running_thread->idx; }
inline unsigned lane_id() { return running_thread->linear % 32; }
unsigned char* dynamic_shared_memory();

/* Barriers of the fiber scheduler. */
void sync_block();
void sync_warp(unsigned mask);
/* Exchanges one 64-bit slot per lane among the lanes of `mask`; returns the
 * slot of lane `src` (every lane passes its own value in `mine`). */
uint64_t warp_exchange(unsigned mask, uint64_t mine, int src);
/* The shuffle-down sum tree of gpusupport's warp_sum_down, over the lanes
 * of `mask`, as one warp exchange: the lane that completes it runs the tree
 * over all 32 lanes' values, so that every lane gets the bits the shuffles
 * would give it, for one switch of each lane instead of one per distance. */
float warp_shuffle_down_sum(unsigned mask, float value, unsigned first, unsigned last);

/* What the layer knows about each GPU module loaded into the process. */
struct SymbolInfo {
  std::string name;
  size_t size;
};
std::vector<std::string> registered_kernels(const std::string& module);
std::vector<SymbolInfo> registered_symbols(const std::string& module);

/* Counters of the runtime calls that allocate and release device memory. */
struct MemoryCounters {
  size_t malloc_calls;
  size_t free_calls;
  size_t bytes_live;
};
MemoryCounters memory_counters();

/* Registration of a kernel or constant table at load, removal at exit. */
struct KernelRegistration {
  KernelRegistration(const char* module, const char* name, const void* fn, size_t static_shared_bytes);
  ~KernelRegistration();
  const void* fn;
};
struct SymbolRegistration {
  SymbolRegistration(const char* module, const char* name, const void* address, size_t size);
  ~SymbolRegistration();
  const void* address;
};

/* Checks the configuration as a device does and enqueues on `stream` a run
 * of `body` once per thread of every block of `grid`. Returns the launch
 * status; errors while the blocks run surface at the next synchronising call
 * that covers the launch. The launch keeps its own copy of `body`, which runs
 * after the call returns: `body` holds the kernel's arguments by value. */
template <class F>
cudaError_t launch(const void* kernel, dim3 grid, dim3 block, size_t shared_bytes, cudaStream_t stream, F&& body);
/* Takes ownership of `closure`, given back through `release`. */
cudaError_t launch_erased(const void* kernel, dim3 grid, dim3 block, size_t shared_bytes, cudaStream_t stream,
                          void (*trampoline)(void*), void* closure, void (*release)(void*));

template <class F>
cudaError_t launch(const void* kernel, dim3 grid, dim3 block, size_t shared_bytes, cudaStream_t stream, F&& body) {
  using Body = std::decay_t<F>;
  return launch_erased(
      kernel, grid, block, shared_bytes, stream, [](void* c) { (*static_cast<Body*>(c))(); },
      new Body(std::forward<F>(body)), [](void* c) { delete static_cast<Body*>(c); });
}

}  // namespace ravix_host

/* ---- Device-side builtins ---- */
#define threadIdx (::ravix_host::current_thread_idx())
#define blockIdx (::ravix_host::current_block().block_idx)
#define blockDim (::ravix_host::current_block().block_dim)
#define gridDim (::ravix_host::current_block().grid_dim)
/* A variable as in CUDA, so that cudaDeviceProp::warpSize still reads. */
constexpr int warpSize = 32;

#define __global__
#define __device__
#define __host__
#define __forceinline__ inline __attribute__((always_inline))
#define __restrict__ __restrict
#define __align__(n) __attribute__((aligned(n)))
#define __launch_bounds__(...)
/* Static shared memory of a block: one copy per worker thread, and a worker
 * runs one block at a time, so the fibers of a block share it and blocks
 * running at the same time on other workers do not. */
#define __shared__ static thread_local
#define __constant__

/* The barriers' calls keep the kernel's line (no line of their own, with
 * clang) and stay in the kernel's code (never a tail call), so that the
 * instrumented build names the kernel's own __syncthreads and __syncwarp. */
#if defined(__clang__)
#define RAVIX_HOST_KERNEL_LINE __attribute__((nodebug))
#else
#define RAVIX_HOST_KERNEL_LINE
#endif
RAVIX_HOST_KERNEL_LINE inline void __syncthreads() {
  ::ravix_host::sync_block();
  __asm__ volatile("");
}
RAVIX_HOST_KERNEL_LINE inline void __syncwarp(unsigned mask = 0xffffffffu) {
  ::ravix_host::sync_warp(mask);
  __asm__ volatile("");
}
inline void __threadfence() {}
inline void __threadfence_block() {}

namespace ravix_host {
template <class T>
inline T shuffle_from(unsigned mask, T var, int src) {
  static_assert(sizeof(T) <= sizeof(uint64_t), "shuffle of a value wider than 64 bits");
  uint64_t mine = 0;
  std::memcpy(&mine, &var, sizeof(T));
  uint64_t got = warp_exchange(mask, mine, src);
  T out;
  std::memcpy(&out, &got, sizeof(T));
  return out;
}
}  // namespace ravix_host

/* Source lanes as CUDA defines them: within sections of `width` lanes,
 * srcLane taken modulo width; up and down keep their own value at the
 * section's edge; xor may read earlier sections but not later ones. */
template <class T>
inline T __shfl_sync(unsigned mask, T var, int srcLane, int width = warpSize) {
  int lane = static_cast<int>(::ravix_host::lane_id());
  int src = (lane & ~(width - 1)) + (srcLane & (width - 1));
  return ::ravix_host::shuffle_from(mask, var, src);
}
template <class T>
inline T __shfl_up_sync(unsigned mask, T var, unsigned delta, int width = warpSize) {
  int lane = static_cast<int>(::ravix_host::lane_id());
  int src = (lane & (width - 1)) - static_cast<int>(delta) < 0 ? lane : lane - static_cast<int>(delta);
  return ::ravix_host::shuffle_from(mask, var, src);
}
template <class T>
inline T __shfl_down_sync(unsigned mask, T var, unsigned delta, int width = warpSize) {
  int lane = static_cast<int>(::ravix_host::lane_id());
  int src = (lane & (width - 1)) + static_cast<int>(delta) >= width ? lane : lane + static_cast<int>(delta);
  return ::ravix_host::shuffle_from(mask, var, src);
}
template <class T>
inline T __shfl_xor_sync(unsigned mask, T var, int laneMask, int width = warpSize) {
  int lane = static_cast<int>(::ravix_host::lane_id());
  int src = lane ^ laneMask;
  if (src >= ((lane / width) + 1) * width) src = lane;
  return ::ravix_host::shuffle_from(mask, var, src);
}

/* Rounding-pinned arithmetic: the host computes in IEEE single or double
 * precision with round-to-nearest-even, as these intrinsics do on a GPU. */
#if defined(__x86_64__) && !defined(__FMA__)
/* The build targets x86-64 processors without fused multiply-add, where
 * std::fma is a call into the maths library, dearer than a filter tap: the
 * instruction is used when the processor has it, chosen once at load. */
#define RAVIX_HOST_RUNTIME_FMA 1
namespace ravix_host {
inline const bool cpu_has_fma = (__builtin_cpu_init(), __builtin_cpu_supports("fma"));
}
#endif
inline float __fmaf_rn(float a, float b, float c) {
#ifdef RAVIX_HOST_RUNTIME_FMA
  if (::ravix_host::cpu_has_fma) {
    __asm__("vfmadd231ss %2, %1, %0" : "+x"(c) : "x"(a), "x"(b));
    return c;
  }
#endif
  return std::fma(a, b, c);
}
inline float __fmul_rn(float a, float b) { return a * b; }
inline float __fadd_rn(float a, float b) { return a + b; }
inline float __fsub_rn(float a, float b) { return a - b; }
inline float __fdiv_rn(float a, float b) { return a / b; }
inline float __fsqrt_rn(float a) { return std::sqrt(a); }
inline double __fma_rn(double a, double b, double c) {
#ifdef RAVIX_HOST_RUNTIME_FMA
  if (::ravix_host::cpu_has_fma) {
    __asm__("vfmadd231sd %2, %1, %0" : "+x"(c) : "x"(a), "x"(b));
    return c;
  }
#endif
  return std::fma(a, b, c);
}
inline double __dmul_rn(double a, double b) { return a * b; }
inline double __dadd_rn(double a, double b) { return a + b; }
inline double __dsub_rn(double a, double b) { return a - b; }
inline double __ddiv_rn(double a, double b) { return a / b; }
namespace ravix_host {
/* Float-to-integer conversions saturate on a GPU, and NaN converts to 0. */
template <class I>
inline I saturate_to(double rounded) {
  if (std::isnan(rounded)) return 0;
  if (rounded <= static_cast<double>(std::numeric_limits<I>::min())) return std::numeric_limits<I>::min();
  if (rounded >= static_cast<double>(std::numeric_limits<I>::max())) return std::numeric_limits<I>::max();
  return static_cast<I>(rounded);
}
}  // namespace ravix_host
inline int __float2int_rn(float a) { return ::ravix_host::saturate_to<int>(std::nearbyint(a)); }
inline int __float2int_rz(float a) { return ::ravix_host::saturate_to<int>(std::trunc(a)); }
inline int __float2int_rd(float a) { return ::ravix_host::saturate_to<int>(std::floor(a)); }
inline int __float2int_ru(float a) { return ::ravix_host::saturate_to<int>(std::ceil(a)); }
inline int __double2int_rn(double a) { return ::ravix_host::saturate_to<int>(std::nearbyint(a)); }
inline int __double2int_rz(double a) { return ::ravix_host::saturate_to<int>(std::trunc(a)); }
inline int __double2int_rd(double a) { return ::ravix_host::saturate_to<int>(std::floor(a)); }
inline int __double2int_ru(double a) { return ::ravix_host::saturate_to<int>(std::ceil(a)); }
inline long long __float2ll_rn(float a) { return ::ravix_host::saturate_to<long long>(std::nearbyint(a)); }
inline long long __double2ll_rd(double a) { return ::ravix_host::saturate_to<long long>(std::floor(a)); }
inline float __int2float_rn(int a) { return static_cast<float>(a); }
inline float __double2float_rn(double a) { return static_cast<float>(a); }
inline float __saturatef(float a) { return a < 0.0f ? 0.0f : (a > 1.0f ? 1.0f : a); }

/* Atomics: blocks run in parallel on several cores, so these are real. */
template <class T>
inline T ravix_host_atomic_add(T* address, T val) {
  return __atomic_fetch_add(address, val, __ATOMIC_RELAXED);
}
inline int atomicAdd(int* a, int v) { return ravix_host_atomic_add(a, v); }
inline unsigned atomicAdd(unsigned* a, unsigned v) { return ravix_host_atomic_add(a, v); }
inline unsigned long long atomicAdd(unsigned long long* a, unsigned long long v) { return ravix_host_atomic_add(a, v); }
inline float atomicAdd(float* a, float v) {
  float old;
  __atomic_load(a, &old, __ATOMIC_RELAXED);
  for (;;) {
    float desired = old + v;
    if (__atomic_compare_exchange(a, &old, &desired, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) return old;
  }
}
inline int atomicMax(int* a, int v) {
  int old = __atomic_load_n(a, __ATOMIC_RELAXED);
  while (old < v && !__atomic_compare_exchange_n(a, &old, v, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
  }
  return old;
}
inline int atomicMin(int* a, int v) {
  int old = __atomic_load_n(a, __ATOMIC_RELAXED);
  while (old > v && !__atomic_compare_exchange_n(a, &old, v, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
  }
  return old;
}
inline int atomicExch(int* a, int v) { return __atomic_exchange_n(a, v, __ATOMIC_RELAXED); }
inline int atomicCAS(int* a, int expected, int desired) {
  __atomic_compare_exchange_n(a, &expected, desired, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED);
  return expected;
}

#endif /* __cplusplus */
#endif /* RAVIX_HOST_CUDA_RUNTIME_H */
