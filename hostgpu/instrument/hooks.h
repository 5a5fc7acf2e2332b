// Where the host layer tells the instrumented build what runs: launches,
// blocks, barriers and returning threads. Without RAVIX_INSTRUMENTED these
// are empty inline functions, and the layer compiles as it would without them.
#ifndef RAVIX_HOSTGPU_INSTRUMENT_HOOKS_H
#define RAVIX_HOSTGPU_INSTRUMENT_HOOKS_H

#include "runtime_state.h"

namespace ravix_host::instrument_hooks {

struct Launch;  // a launch as the instrumented build follows it

#ifdef RAVIX_INSTRUMENTED
// On the thread that runs the launch, around all of its blocks. launch_end
// returns `status` or the first error an observer found, and ends `launch`.
Launch* launch_begin(const KernelInfo& kernel, dim3 grid, dim3 block, size_t shared_bytes);
cudaError_t launch_end(Launch* launch, cudaError_t status);
// On a worker: the blocks it runs next belong to `launch`.
void enter_launch(Launch* launch);
void block_begin(const BlockCoordinates& coords, unsigned threads, const unsigned char* dynamic_shared,
                 const void* closure);
void block_end(bool deadlocked);
void block_barrier_arrive(unsigned thread_linear, const void* pc);
void block_barrier_released();
void warp_barrier_arrive(unsigned thread_linear, unsigned mask, bool exchange, const void* pc);
void thread_returned(unsigned thread_linear);
#else
inline Launch* launch_begin(const KernelInfo&, dim3, dim3, size_t) { return nullptr; }
inline cudaError_t launch_end(Launch*, cudaError_t status) { return status; }
inline void enter_launch(Launch*) {}
inline void block_begin(const BlockCoordinates&, unsigned, const unsigned char*, const void*) {}
inline void block_end(bool) {}
inline void block_barrier_arrive(unsigned, const void*) {}
inline void block_barrier_released() {}
inline void warp_barrier_arrive(unsigned, unsigned, bool, const void*) {}
inline void thread_returned(unsigned) {}
#endif

}  // namespace ravix_host::instrument_hooks

#endif
