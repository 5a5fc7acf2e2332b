// Small kernels with known faults, and correct ones, for the device checks
// of the instrumented build. The lines where each fault shows carry a
// "fault:" comment that the tests look up.
#ifndef RAVIX_TESTS_HOSTGPU_INSTRUMENT_CHECK_KERNELS_H
#define RAVIX_TESTS_HOSTGPU_INSTRUMENT_CHECK_KERNELS_H

#include "gpu_compat.h"

// Faults. Each thread t of a block of n writes out[block * n + t].
__global__ void rotate_without_barrier(unsigned* out);        // dynamic shared: n unsigned
__global__ void exchange_across_warps_by_shuffle(unsigned* out);  // dynamic shared: n unsigned, n >= 64
__global__ void exchange_across_half_warps(unsigned* out);       // dynamic shared: n unsigned
__global__ void barrier_in_one_branch(unsigned* out);
__global__ void barrier_in_each_branch(unsigned* out);
__global__ void read_past_the_end(const float* in, float* out, unsigned n);
__global__ void misaligned_double_load(const unsigned char* bytes, double* out);
__global__ void read_past_dynamic_shared(unsigned* out);      // dynamic shared: n unsigned
__global__ void warp_and_block_wait_for_each_other(unsigned* out);  // deadlocks

// Correct kernels. The transpose takes a width x width matrix, width a
// multiple of 32, with blocks of 32 x 8 threads.
__global__ void transpose_through_tile(const float* in, float* out, unsigned width);
__global__ void rotate_within_warp_by_shuffle(unsigned* out);  // dynamic shared: n unsigned
__global__ void rotate_within_warp_by_syncwarp(unsigned* out);  // dynamic shared: n unsigned
__global__ void rotate_within_half_warp(unsigned* out);         // dynamic shared: n unsigned
__global__ void sum_by_tree(const float* in, float* out);      // dynamic shared: n float, n a power of 2
__global__ void upper_half_returns_early(unsigned* out);       // static shared

#endif
