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

}  // namespace ravix_host

#endif
