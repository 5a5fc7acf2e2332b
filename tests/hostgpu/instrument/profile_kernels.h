// Small kernels whose memory behaviour is known, for the tests of the memory
// profile. Compiled with the instrumented build's tracing; each launcher
// returns the launch status.
#ifndef RAVIX_TESTS_HOSTGPU_INSTRUMENT_PROFILE_KERNELS_H
#define RAVIX_TESTS_HOSTGPU_INSTRUMENT_PROFILE_KERNELS_H

#include "ravix_gpu_runtime.h"

// out[i] = in[i * stride + offset] for i < n, 64 threads a block.
cudaError_t launch_copy_strided(const float* in, float* out, unsigned n, unsigned stride, unsigned offset);
// Every thread copies `per_thread` floats, one warp-wide contiguous run at a
// time (the i-th run of a warp starts 32 * i floats after its first).
cudaError_t launch_copy_looped(const float* in, float* out, unsigned per_thread);
// out[i] = (in[i].x * 2, in[i].y) for i < n, 64 threads a block: a complex
// value read whole and used by its parts, as the calibration kernels do.
cudaError_t launch_scale_real_parts(const float2* in, float2* out, unsigned n);
// A 32 x 32 tile transposed through a static shared array of 32 x 32 floats,
// or 32 x 33 when `padded`; one block of 32 x 32 threads.
cudaError_t launch_transpose_tile(const float* in, float* out, bool padded);
// Every lane of a warp reads the same shared word; one block of 64 threads.
cudaError_t launch_broadcast_shared(float* out);
// out[i] = table[lane] (`per_lane`) or table[0], from a 32-entry constant table.
cudaError_t launch_read_constant_table(const float (&values)[32], float* out, bool per_lane);

#endif
