#include "check_kernels.h"

namespace {
__device__ unsigned global_index() { return blockIdx.x * blockDim.x + threadIdx.x; }
}  // namespace

// Every thread publishes its index and reads its right neighbour's, with no
// barrier between: on a device the neighbour may not have written yet.
__global__ void rotate_without_barrier(unsigned* out) {
  RAVIX_DYNAMIC_SHARED(unsigned, slot);
  unsigned t = threadIdx.x;
  slot[t] = t;  // fault: race write
  out[global_index()] = slot[(t + 1) % blockDim.x];  // fault: race read
}
RAVIX_REGISTER_KERNEL(device_check_test, rotate_without_barrier, 0)

// A shuffle orders the lanes of one warp, not the warps of a block: reading
// the slot of the same lane in the next warp races with that warp's write.
__global__ void exchange_across_warps_by_shuffle(unsigned* out) {
  RAVIX_DYNAMIC_SHARED(unsigned, slot);
  unsigned t = threadIdx.x;
  slot[t] = t;  // fault: cross-warp write
  unsigned first_lane = __shfl_sync(0xffffffffu, t, 0);
  out[global_index()] = slot[(t + 32) % blockDim.x] - first_lane;  // fault: cross-warp read
}
RAVIX_REGISTER_KERNEL(device_check_test, exchange_across_warps_by_shuffle, 0)

// Each half of a warp synchronises its own lanes only; lane l then reads the
// slot of lane l + 16 (modulo 32), in the other half.
__global__ void exchange_across_half_warps(unsigned* out) {
  RAVIX_DYNAMIC_SHARED(unsigned, slot);
  unsigned t = threadIdx.x, lane = t % 32;
  slot[t] = t;  // fault: half-warp write
  __syncwarp(lane < 16 ? 0x0000ffffu : 0xffff0000u);
  out[global_index()] = slot[t - lane + (lane + 16) % 32];  // fault: half-warp read
}
RAVIX_REGISTER_KERNEL(device_check_test, exchange_across_half_warps, 0)

// The lower half of the block waits at a barrier that the upper half skips.
__global__ void barrier_in_one_branch(unsigned* out) {
  unsigned t = threadIdx.x;
  if (t < blockDim.x / 2) __syncthreads();  // fault: barrier of the lower half
  out[global_index()] = t;  // fault: run past the barrier
}
RAVIX_REGISTER_KERNEL(device_check_test, barrier_in_one_branch, 0)

// Even and odd threads wait at barriers of their own.
__global__ void barrier_in_each_branch(unsigned* out) {
  unsigned i = global_index();
  if (threadIdx.x % 2 == 0) {
    out[i] = 1;
    __syncthreads();  // fault: barrier of the even threads
  } else {
    __syncthreads();  // fault: barrier of the odd threads
    out[i] = 2;
  }
}
RAVIX_REGISTER_KERNEL(device_check_test, barrier_in_each_branch, 0)

// The last thread reads one element past the end of `in`.
__global__ void read_past_the_end(const float* in, float* out, unsigned n) {
  unsigned i = global_index();
  if (i < n) out[i] = in[i + 1];  // fault: read past the end
}
RAVIX_REGISTER_KERNEL(device_check_test, read_past_the_end, 0)

// Doubles read 4 bytes into an allocation: every address is 4 modulo 8.
__global__ void misaligned_double_load(const unsigned char* bytes, double* out) {
  const double* shifted = reinterpret_cast<const double*>(bytes + 4);
  unsigned i = global_index();
  out[i] = shifted[i];  // fault: misaligned load
}
RAVIX_REGISTER_KERNEL(device_check_test, misaligned_double_load, 0)

// The last thread reads the slot after the end of the dynamic shared memory.
__global__ void read_past_dynamic_shared(unsigned* out) {
  RAVIX_DYNAMIC_SHARED(unsigned, slot);
  unsigned t = threadIdx.x;
  slot[t] = t;
  __syncthreads();
  out[global_index()] = slot[t + 1];  // fault: read past the shared memory
}
RAVIX_REGISTER_KERNEL(device_check_test, read_past_dynamic_shared, 0)

__global__ void transpose_through_tile(const float* in, float* out, unsigned width) {
  __shared__ float tile[32][32];
  unsigned x = blockIdx.x * 32 + threadIdx.x, y = blockIdx.y * 32 + threadIdx.y;
  for (unsigned j = 0; j < 32; j += 8) tile[threadIdx.y + j][threadIdx.x] = in[(y + j) * width + x];
  __syncthreads();
  x = blockIdx.y * 32 + threadIdx.x;
  y = blockIdx.x * 32 + threadIdx.y;
  for (unsigned j = 0; j < 32; j += 8) out[(y + j) * width + x] = tile[threadIdx.x][threadIdx.y + j];
}
RAVIX_REGISTER_KERNEL(device_check_test, transpose_through_tile, 32 * 32 * sizeof(float))

// Each lane reads its right neighbour's slot within its warp, after the
// warp's shuffle (or __syncwarp) that all lanes take part in.
__global__ void rotate_within_warp_by_shuffle(unsigned* out) {
  RAVIX_DYNAMIC_SHARED(unsigned, slot);
  unsigned t = threadIdx.x, lane = t % 32;
  slot[t] = t;
  unsigned first_lane = __shfl_sync(0xffffffffu, t, 0);
  out[global_index()] = slot[first_lane + (lane + 1) % 32];
}
RAVIX_REGISTER_KERNEL(device_check_test, rotate_within_warp_by_shuffle, 0)

// Each lane reads its right neighbour's slot within its half of the warp,
// after a __syncwarp of that half.
__global__ void rotate_within_half_warp(unsigned* out) {
  RAVIX_DYNAMIC_SHARED(unsigned, slot);
  unsigned t = threadIdx.x, lane = t % 32;
  slot[t] = t;
  __syncwarp(lane < 16 ? 0x0000ffffu : 0xffff0000u);
  out[global_index()] = slot[t - lane % 16 + (lane + 1) % 16];
}
RAVIX_REGISTER_KERNEL(device_check_test, rotate_within_half_warp, 0)

__global__ void rotate_within_warp_by_syncwarp(unsigned* out) {
  RAVIX_DYNAMIC_SHARED(unsigned, slot);
  unsigned t = threadIdx.x, lane = t % 32;
  slot[t] = t;
  __syncwarp();
  out[global_index()] = slot[t - lane + (lane + 1) % 32];
}
RAVIX_REGISTER_KERNEL(device_check_test, rotate_within_warp_by_syncwarp, 0)

// Sums each block's n inputs by halving: thread t adds slot t + stride into
// slot t, a barrier before each step.
__global__ void sum_by_tree(const float* in, float* out) {
  RAVIX_DYNAMIC_SHARED(float, slot);
  unsigned t = threadIdx.x;
  slot[t] = in[global_index()];
  for (unsigned stride = blockDim.x / 2; stride > 0; stride /= 2) {
    __syncthreads();
    if (t < stride) slot[t] += slot[t + stride];
  }
  if (t == 0) out[blockIdx.x] = slot[0];
}
RAVIX_REGISTER_KERNEL(device_check_test, sum_by_tree, 0)

// The upper half returns before any barrier; the lower half still meets at
// two, as on a device, where returned threads no longer take part.
__global__ void upper_half_returns_early(unsigned* out) {
  __shared__ unsigned count[1];
  if (threadIdx.x >= blockDim.x / 2) return;
  if (threadIdx.x == 0) count[0] = 0;
  __syncthreads();
  atomicAdd(&count[0], 1u);
  __syncthreads();
  out[global_index()] = count[0];
}
RAVIX_REGISTER_KERNEL(device_check_test, upper_half_returns_early, sizeof(unsigned))

// Lane 0 waits for its warp while the others wait for the block: neither
// barrier can complete, and the host layer stops the block.
__global__ void warp_and_block_wait_for_each_other(unsigned* out) {
  if (threadIdx.x == 0)
    __syncwarp();
  else
    __syncthreads();
  out[global_index()] = 1;
}
RAVIX_REGISTER_KERNEL(device_check_test, warp_and_block_wait_for_each_other, 0)
