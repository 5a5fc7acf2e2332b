#include "profile_kernels.h"

#include "gpu_compat.h"
#include "ravix_launch.h"

namespace {

__global__ void copy_strided(const float* in, float* out, unsigned n, unsigned stride, unsigned offset) {
  unsigned i = blockIdx.x * blockDim.x + threadIdx.x;
  if (i < n) {
    float v = in[i * stride + offset];  // profiled: strided load
    out[i] = v;
  }
}
RAVIX_REGISTER_KERNEL(profile_test, copy_strided, 0)

__global__ void copy_looped(const float* in, float* out, unsigned per_thread) {
  unsigned warp_base = (blockIdx.x * blockDim.x + threadIdx.x) / 32 * 32 * per_thread;
  for (unsigned k = 0; k < per_thread; ++k) {
    unsigned i = warp_base + 32 * k + threadIdx.x % 32;
    out[i] = in[i];
  }
}
RAVIX_REGISTER_KERNEL(profile_test, copy_looped, 0)

__global__ void scale_real_parts(const float2* in, float2* out, unsigned n) {
  unsigned i = blockIdx.x * blockDim.x + threadIdx.x;
  if (i < n) {
    const float2 v = in[i];  // profiled: complex load
    out[i] = make_float2(v.x * 2.0f, v.y);
  }
}
RAVIX_REGISTER_KERNEL(profile_test, scale_real_parts, 0)

template <unsigned kWidth>
__device__ void transpose_through_tile(const float* in, float* out) {
  __shared__ float tile[32][kWidth];
  unsigned x = threadIdx.x, y = threadIdx.y;
  tile[y][x] = in[y * 32 + x];  // profiled: tile store
  __syncthreads();
  out[y * 32 + x] = tile[x][y];  // profiled: tile load
}

__global__ void transpose_unpadded(const float* in, float* out) { transpose_through_tile<32>(in, out); }
RAVIX_REGISTER_KERNEL(profile_test, transpose_unpadded, 32 * 32 * sizeof(float))
__global__ void transpose_padded(const float* in, float* out) { transpose_through_tile<33>(in, out); }
RAVIX_REGISTER_KERNEL(profile_test, transpose_padded, 32 * 33 * sizeof(float))

__global__ void broadcast_shared(float* out) {
  RAVIX_DYNAMIC_SHARED(float, word);
  if (threadIdx.x == 0) word[0] = 1.5f;
  __syncthreads();
  out[threadIdx.x] = word[0];  // profiled: broadcast load
}
RAVIX_REGISTER_KERNEL(profile_test, broadcast_shared, 0)

__constant__ float table[32];
RAVIX_REGISTER_SYMBOL(profile_test, table)

__global__ void read_constant_table(float* out, bool per_lane) {
  out[threadIdx.x] = table[per_lane ? threadIdx.x % 32 : 0];  // profiled: constant load
}
RAVIX_REGISTER_KERNEL(profile_test, read_constant_table, 0)

}  // namespace

cudaError_t launch_copy_strided(const float* in, float* out, unsigned n, unsigned stride, unsigned offset) {
  return ravix_launch(copy_strided, dim3((n + 63) / 64), dim3(64), 0, nullptr, in, out, n, stride, offset);
}

cudaError_t launch_copy_looped(const float* in, float* out, unsigned per_thread) {
  return ravix_launch(copy_looped, dim3(2), dim3(64), 0, nullptr, in, out, per_thread);
}

cudaError_t launch_scale_real_parts(const float2* in, float2* out, unsigned n) {
  return ravix_launch(scale_real_parts, dim3((n + 63) / 64), dim3(64), 0, nullptr, in, out, n);
}

cudaError_t launch_transpose_tile(const float* in, float* out, bool padded) {
  return ravix_launch(padded ? transpose_padded : transpose_unpadded, dim3(1), dim3(32, 32), 0, nullptr, in, out);
}

cudaError_t launch_broadcast_shared(float* out) {
  return ravix_launch(broadcast_shared, dim3(1), dim3(64), sizeof(float), nullptr, out);
}

cudaError_t launch_read_constant_table(const float (&values)[32], float* out, bool per_lane) {
  cudaError_t status = cudaMemcpyToSymbol(table, values, sizeof values);
  return status != cudaSuccess ? status : ravix_launch(read_constant_table, dim3(1), dim3(64), 0, nullptr, out, per_lane);
}
