// Launch configuration checks, deadlock detection and module registration of
// the host execution layer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "device_array.h"
#include "gpu_compat.h"

namespace {

__global__ void mark_ran(int* ran) { ran[0] = 1; }
RAVIX_REGISTER_KERNEL(hostgpu_test, mark_ran, 0)

// Declares 1 KiB of static shared memory, so less dynamic memory fits.
__global__ void uses_static_shared(int* ran) {
  __shared__ int scratch[256];
  scratch[threadIdx.x % 256] = 1;
  ran[0] = scratch[0];
}
RAVIX_REGISTER_KERNEL(hostgpu_test, uses_static_shared, 1024)

// Never registered with the layer, like code of a module that was not loaded.
__global__ void unregistered(int* ran) { ran[0] = 1; }

struct ConfigCase {
  const char* name;
  void (*kernel)(int*);
  dim3 grid;
  dim3 block;
  size_t shared_bytes;
  cudaError_t expected;
};

class LaunchConfigTest : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(LaunchConfigTest, RunsNothingAndReturnsTheDevicesStatus) {
  const ConfigCase& c = GetParam();
  gpu::DeviceArray<int> ran(1, 0);
  cudaGetLastError();
  EXPECT_EQ(c.expected, ravix_launch(c.kernel, c.grid, c.block, c.shared_bytes, nullptr, ran.get()));
  EXPECT_EQ(c.expected, cudaGetLastError());
  EXPECT_EQ(cudaSuccess, cudaGetLastError()) << "reading the last error clears it";
  EXPECT_EQ(ran.download()[0], c.expected == cudaSuccess ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, LaunchConfigTest,
    ::testing::Values(
        ConfigCase{"fits", mark_ran, dim3(1), dim3(1024), 48 * 1024, cudaSuccess},
        ConfigCase{"empty_grid", mark_ran, dim3(0), dim3(32), 0, cudaErrorInvalidConfiguration},
        ConfigCase{"empty_grid_y", mark_ran, dim3(1, 0), dim3(32), 0, cudaErrorInvalidConfiguration},
        ConfigCase{"no_threads", mark_ran, dim3(1), dim3(0), 0, cudaErrorInvalidConfiguration},
        ConfigCase{"block_of_1025", mark_ran, dim3(1), dim3(1025), 0, cudaErrorInvalidConfiguration},
        ConfigCase{"block_product_over_1024", mark_ran, dim3(1), dim3(64, 32), 0, cudaErrorInvalidConfiguration},
        ConfigCase{"block_z_over_64", mark_ran, dim3(1), dim3(1, 1, 65), 0, cudaErrorInvalidConfiguration},
        ConfigCase{"grid_y_over_65535", mark_ran, dim3(1, 65536), dim3(32), 0, cudaErrorInvalidConfiguration},
        ConfigCase{"grid_z_over_65535", mark_ran, dim3(1, 1, 65536), dim3(32), 0, cudaErrorInvalidConfiguration},
        ConfigCase{"dynamic_shared_over_limit", mark_ran, dim3(1), dim3(32), 48 * 1024 + 1, cudaErrorInvalidValue},
        ConfigCase{"static_plus_dynamic_fits", uses_static_shared, dim3(1), dim3(32), 47 * 1024, cudaSuccess},
        ConfigCase{"static_plus_dynamic_over", uses_static_shared, dim3(1), dim3(32), 47 * 1024 + 4,
                   cudaErrorInvalidValue},
        ConfigCase{"unregistered_kernel", unregistered, dim3(1), dim3(32), 0, cudaErrorInvalidDeviceFunction}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Launch, RejectsADestroyedStream) {
  cudaStream_t stream;
  ASSERT_EQ(cudaSuccess, cudaStreamCreate(&stream));
  ASSERT_EQ(cudaSuccess, cudaStreamDestroy(stream));
  gpu::DeviceArray<int> ran(1, 0);
  EXPECT_EQ(cudaErrorInvalidResourceHandle, ravix_launch(mark_ran, dim3(1), dim3(1), 0, stream, ran.get()));
  EXPECT_EQ(ran.download()[0], 0);
  cudaGetLastError();
}

// Lane 0 waits at a warp barrier for lanes that wait at the block barrier for
// lane 0: no thread can ever move on.
__global__ void deadlocks(int* after) {
  if (threadIdx.x == 0)
    __syncwarp();
  else
    __syncthreads();
  after[threadIdx.x] = 1;
}
RAVIX_REGISTER_KERNEL(hostgpu_test, deadlocks, 0)

// Every thread passes its index to the thread at the mirror position
// through shared memory: right only if every thread waited for all others.
__global__ void mirror_through_shared(int* out) {
  RAVIX_DYNAMIC_SHARED(int, slots);
  slots[threadIdx.x] = static_cast<int>(threadIdx.x);
  __syncthreads();
  out[threadIdx.x] = slots[blockDim.x - 1 - threadIdx.x];
}
RAVIX_REGISTER_KERNEL(hostgpu_test, mirror_through_shared, 0)

class DeadlockTest : public ::testing::TestWithParam<unsigned> {};

// The threads waiting in a stopped block unwind and their contexts serve the
// next launch on the same workers, which runs as if nothing had happened.
TEST_P(DeadlockTest, IsReportedAtTheNextSynchronisingCall) {
  const unsigned threads = GetParam();
  gpu::DeviceArray<int> after(threads, 0);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(cudaSuccess, ravix_launch(deadlocks, dim3(2), dim3(threads), 0, nullptr, after.get()));
  EXPECT_EQ(cudaErrorLaunchTimeout, cudaDeviceSynchronize());
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, ::testing::HasSubstr("kernel deadlocks deadlocked in block ("));
  EXPECT_EQ(after.download(), std::vector<int>(threads, 0)) << "no thread passed its barrier";
  EXPECT_EQ(cudaSuccess, cudaDeviceSynchronize()) << "the error is reported once";
  cudaGetLastError();

  gpu::DeviceArray<int> mirrored(threads, -1);
  std::vector<int> expected(threads);
  for (unsigned t = 0; t < threads; ++t) expected[t] = static_cast<int>(threads - 1 - t);
  for (int launch = 0; launch < 3; ++launch) {
    ASSERT_EQ(cudaSuccess, ravix_launch(mirror_through_shared, dim3(1), dim3(threads), threads * sizeof(int),
                                        nullptr, mirrored.get()));
    ASSERT_EQ(cudaSuccess, cudaDeviceSynchronize());
    EXPECT_EQ(mirrored.download(), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, DeadlockTest, ::testing::Values(32u, 1024u));

TEST(Registration, ListsTheKernelsOfAModuleByName) {
  std::vector<std::string> names = ravix_host::registered_kernels("hostgpu_test");
  EXPECT_THAT(names, ::testing::IsSupersetOf({"mark_ran", "uses_static_shared", "deadlocks", "shuffle_once"}));
  EXPECT_THAT(names, ::testing::Not(::testing::Contains("unregistered")));
  EXPECT_TRUE(ravix_host::registered_kernels("no_such_module").empty());
}

}  // namespace
