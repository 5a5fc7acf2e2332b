// Runs one block of a kernel: every thread is a fiber on the calling worker
// thread, scheduled round robin; a thread gives up the core only at a
// barrier or a warp exchange, so those are real synchronisation points.
#ifndef RAVIX_HOSTGPU_BLOCK_RUNNER_H
#define RAVIX_HOSTGPU_BLOCK_RUNNER_H

#include "host_cuda_runtime.h"

namespace ravix_host {

enum class BlockOutcome { completed, deadlocked };

// Runs `body` as every thread of block `block_idx`, with `shared_bytes` of
// dynamic shared memory. A block whose waiting threads can never all be
// released is stopped and reported as deadlocked.
BlockOutcome run_block(const BlockCoordinates& coords, size_t shared_bytes, void (*trampoline)(void*),
                       void* closure);

// A warp collective: like warp_exchange, but the lane that completes the
// barrier fills in every lane's result at once, calling
// combine(offered, received, lanes, arg) with the slots of all 32 lanes
// (those of `lanes` take part). The lanes of one collective pass the same
// combine and equal args; the arg of the lanes that wait stays alive, on
// their stacks, until the collective completes. `caller` is the kernel's
// call site, for the instrumented build.
typedef void (*WarpCombine)(const uint64_t offered[32], uint64_t received[32], uint32_t lanes, const void* arg);
uint64_t warp_collective(unsigned mask, uint64_t mine, WarpCombine combine, const void* arg, const void* caller);

}  // namespace ravix_host

#endif
