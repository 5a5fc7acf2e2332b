// Barriers and shared memory of the host execution layer.
#include <gtest/gtest.h>

#include <thread>

#include "device_array.h"
#include "gpu_compat.h"

namespace {

// Every thread publishes its index, then reads its right neighbour's: correct
// only if no thread reads before all have written.
__global__ void rotate_through_shared(unsigned* out) {
  // The length is not fixed here: the launch must pass blockDim.x * sizeof(unsigned) bytes of
  // shared memory.
  RAVIX_DYNAMIC_SHARED(unsigned, slot);
  unsigned n = blockDim.x, t = threadIdx.x;
  // The block's index times 1000 makes a value from another block stand out.
  slot[t] = t + 1000 * blockIdx.x;
  __syncthreads();
  unsigned right = slot[(t + 1) % n];
  __syncthreads();
  slot[t] = right;  // overwritten only after every read above
  __syncthreads();
  // Each slot now holds its right neighbour's value, so the left neighbour's slot gives back the
  // thread's own. In block 0 with 32 threads, thread 0 reads slot 31, which took its value from
  // slot 0. The barrier before this ensures that the neighbour has stored it.
  out[blockIdx.x * n + t] = slot[(t + n - 1) % n];
}
RAVIX_REGISTER_KERNEL(hostgpu_test, rotate_through_shared, 0)

// The upper half of the block returns at once; the lower half still meets at
// barriers, since returned threads no longer count.
__global__ void half_returns(unsigned* out) {
  __shared__ unsigned sum[1];
  if (threadIdx.x >= blockDim.x / 2) return;
  // Shared memory starts without a defined value, so one thread clears it, and the barrier keeps
  // the additions from starting earlier.
  if (threadIdx.x == 0) sum[0] = 0;
  __syncthreads();
  atomicAdd(&sum[0], 1u);
  __syncthreads();
  out[threadIdx.x] = sum[0];
}
RAVIX_REGISTER_KERNEL(hostgpu_test, half_returns, 4)

// Each block fills its static shared array with its own index and checks it
// across several barriers while other blocks run on other cores.
__global__ void shared_is_private(unsigned* ok) {
  // One element per thread, so a block may have at most 256 threads.
  __shared__ unsigned mine[256];
  for (int round = 0; round < 8; ++round) {
    // The value differs for each block and round, so both a foreign write and a leftover from the
    // previous round are noticed.
    mine[threadIdx.x] = blockIdx.x * 8 + round;
    __syncthreads();
    bool same = true;
    for (unsigned i = 0; i < blockDim.x; ++i) same = same && mine[i] == blockIdx.x * 8 + round;
    // Without this barrier a fast thread could write the next round's value while others are still
    // checking this one.
    __syncthreads();
    // Threads that saw a mismatch are counted, so zero means success.
    if (!same) atomicAdd(&ok[blockIdx.x], 1u);
  }
}
// 1024 is the size in bytes of the static array, 256 x 4; the kernels without one register 0.
RAVIX_REGISTER_KERNEL(hostgpu_test, shared_is_private, 1024)

__global__ void write_coordinates(unsigned* out) {
  // Flat indices run x fastest, then y, then z. The stored value gives each coordinate its own
  // decimal digit, which works while all are below 10.
  unsigned block = (blockIdx.z * gridDim.y + blockIdx.y) * gridDim.x + blockIdx.x;
  unsigned thread = (threadIdx.z * blockDim.y + threadIdx.y) * blockDim.x + threadIdx.x;
  out[block * blockDim.x * blockDim.y * blockDim.z + thread] = threadIdx.x + 10 * threadIdx.y + 100 * threadIdx.z +
                                                               1000 * blockIdx.x + 10000 * blockIdx.y +
                                                               100000 * blockIdx.z;
}
RAVIX_REGISTER_KERNEL(hostgpu_test, write_coordinates, 0)

class BarrierTest : public ::testing::TestWithParam<unsigned> {};

TEST_P(BarrierTest, EveryThreadSeesEveryWriteBeforeTheBarrier) {
  unsigned n = GetParam(), blocks = 3;
  gpu::DeviceArray<unsigned> out(blocks * n, 0);
  ASSERT_EQ(cudaSuccess, ravix_launch(rotate_through_shared, dim3(blocks), dim3(n), n * sizeof(unsigned), nullptr,
                                      out.get()));
  ASSERT_EQ(cudaSuccess, cudaDeviceSynchronize());
  std::vector<unsigned> got = out.download();
  for (unsigned b = 0; b < blocks; ++b)
    for (unsigned t = 0; t < n; ++t) ASSERT_EQ(got[b * n + t], t + 1000 * b) << "block " << b << " thread " << t;
}

// A single thread is its own neighbour; 31, 32 and 33 lie around a warp of 32, and 100 and 528 end
// in a partial warp.
INSTANTIATE_TEST_SUITE_P(BlockSizes, BarrierTest, ::testing::Values(1u, 31u, 32u, 33u, 100u, 528u, 1024u));

TEST(Barrier, ReturnedThreadsNoLongerCount) {
  // The fill value 7 shows that the upper half returned without writing.
  gpu::DeviceArray<unsigned> out(64, 7);
  ASSERT_EQ(cudaSuccess, ravix_launch(half_returns, dim3(1), dim3(64), 0, nullptr, out.get()));
  ASSERT_EQ(cudaSuccess, cudaDeviceSynchronize());
  std::vector<unsigned> got = out.download();
  for (unsigned t = 0; t < 32; ++t) EXPECT_EQ(got[t], 32u);
  for (unsigned t = 32; t < 64; ++t) EXPECT_EQ(got[t], 7u);
}

TEST(Indices, ThreadsAndBlocksAreNumberedXFastest) {
  dim3 grid(2, 3, 2), block(4, 2, 3);
  gpu::DeviceArray<unsigned> out(12 * 24, 0);
  ASSERT_EQ(cudaSuccess, ravix_launch(write_coordinates, grid, block, 0, nullptr, out.get()));
  ASSERT_EQ(cudaSuccess, cudaDeviceSynchronize());
  std::vector<unsigned> got = out.download();
  for (unsigned b = 0; b < 12; ++b)
    for (unsigned t = 0; t < 24; ++t) {
      // The coordinates are recomputed from the flat indices: thread 13 is (1, 1, 1) and block 9
      // is (1, 1, 1), so 111111 is expected.
      unsigned expected = (t % 4) + 10 * ((t / 4) % 2) + 100 * (t / 8) + 1000 * (b % 2) + 10000 * ((b / 2) % 3) +
                          100000 * (b / 6);
      ASSERT_EQ(got[b * 24 + t], expected) << "block " << b << " thread " << t;
    }
}

TEST(SharedMemory, IsPrivateToEachBlockWhileBlocksRunTogether) {
  unsigned blocks = 16;
  gpu::DeviceArray<unsigned> bad(blocks, 0);
  ASSERT_EQ(cudaSuccess, ravix_launch(shared_is_private, dim3(blocks), dim3(256), 0, nullptr, bad.get()));
  ASSERT_EQ(cudaSuccess, cudaDeviceSynchronize());
  EXPECT_EQ(bad.download(), std::vector<unsigned>(blocks, 0));
}

TEST(Streams, LaunchesFromSeveralHostThreadsOnTheirOwnStreams) {
  // Each worker has its own stream and output array, and reports through a flag that the main
  // thread checks after joining. The different block sizes, 64 and 96, also need different amounts
  // of shared memory.
  auto worker = [](unsigned n, bool* ok) {
    cudaStream_t stream;
    cudaStreamCreate(&stream);
    gpu::DeviceArray<unsigned> out(2 * n, 0);
    *ok = true;
    for (int i = 0; i < 10; ++i) {
      *ok = *ok && ravix_launch(rotate_through_shared, dim3(2), dim3(n), n * sizeof(unsigned), stream, out.get()) ==
                       cudaSuccess;
      *ok = *ok && cudaStreamSynchronize(stream) == cudaSuccess;
      std::vector<unsigned> got = out.download();
      // Only the second block is compared, whose values carry the 1000.
      for (unsigned t = 0; t < n; ++t) *ok = *ok && got[n + t] == t + 1000;
    }
    cudaStreamDestroy(stream);
  };
  bool ok1 = false, ok2 = false;
  std::thread a(worker, 64u, &ok1), b(worker, 96u, &ok2);
  a.join();
  b.join();
  EXPECT_TRUE(ok1);
  EXPECT_TRUE(ok2);
}

}  // namespace
