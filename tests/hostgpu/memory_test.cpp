// Device memory, copies and constant tables of the host execution layer.
#include <gtest/gtest.h>

#include "device_array.h"
#include "gpu_compat.h"

namespace {

// Exercises constant-table copies, allocation counters and device limits of the host execution
// layer. The table tests write through the symbol calls, then launch a kernel that copies the
// table to device memory, so they check what kernels read and not just the returned status. The
// table is shared by the whole program, so each test that reads it fills it first. Tests that
// provoke an error read the last error afterwards, which clears it.
__constant__ float test_table[16];
RAVIX_REGISTER_SYMBOL(hostgpu_test, test_table)

__global__ void read_table(float* out) { out[threadIdx.x] = test_table[threadIdx.x]; }
RAVIX_REGISTER_KERNEL(hostgpu_test, read_table, 0)

std::vector<float> table_as_kernels_see_it() {
  gpu::DeviceArray<float> out(16, 0.0f);
  EXPECT_EQ(cudaSuccess, ravix_launch(read_table, dim3(1), dim3(16), 0, nullptr, out.get()));
  EXPECT_EQ(cudaSuccess, cudaDeviceSynchronize());
  return out.download();
}

TEST(ConstantTable, ACopyThatFitsReachesTheKernels) {
  std::vector<float> values(16);
  for (int i = 0; i < 16; ++i) values[i] = 0.5f * i;
  cudaStream_t stream;
  ASSERT_EQ(cudaSuccess, cudaStreamCreate(&stream));
  // The copy is asynchronous, so `values` has to stay alive and unchanged until the stream is
  // synchronised.
  EXPECT_EQ(cudaSuccess, cudaMemcpyToSymbolAsync(test_table, values.data(), 64, 0, cudaMemcpyHostToDevice, stream));
  EXPECT_EQ(cudaSuccess, cudaStreamSynchronize(stream));
  EXPECT_EQ(table_as_kernels_see_it(), values);
  float back[4];
  // The offset is in bytes: 8 skips two floats, so back[0] is entry 2, 0.5 * 2 = 1.0.
  EXPECT_EQ(cudaSuccess, cudaMemcpyFromSymbol(back, test_table, sizeof back, 8));
  EXPECT_EQ(back[0], 1.0f);
  cudaStreamDestroy(stream);
}

TEST(ConstantTable, ACopyThatDoesNotFitFailsAndCopiesNothing) {
  std::vector<float> zeros(17, 0.0f), ones(17, 1.0f);
  ASSERT_EQ(cudaSuccess, cudaMemcpyToSymbol(test_table, zeros.data(), 64));
  EXPECT_EQ(cudaErrorInvalidValue, cudaMemcpyToSymbol(test_table, ones.data(), 68));
  // Size and offset count together: 60 + 8 = 68 runs 4 bytes past the 64-byte table, though it
  // starts inside.
  EXPECT_EQ(cudaErrorInvalidValue, cudaMemcpyToSymbol(test_table, ones.data(), 8, 60));
  EXPECT_EQ(cudaErrorInvalidValue, cudaGetLastError());
  EXPECT_EQ(table_as_kernels_see_it(), std::vector<float>(16, 0.0f));
}

TEST(ConstantTable, OnlyRegisteredTablesAreSymbols) {
  static float not_a_table[4];
  EXPECT_EQ(cudaErrorInvalidSymbol, cudaMemcpyToSymbol(not_a_table, not_a_table, 4));
  cudaGetLastError();
  std::vector<ravix_host::SymbolInfo> symbols = ravix_host::registered_symbols("hostgpu_test");
  // Registering another symbol under this module name in the same test program would break this
  // count.
  ASSERT_EQ(symbols.size(), 1u);
  EXPECT_EQ(symbols[0].name, "test_table");
  EXPECT_EQ(symbols[0].size, 64u);
}

TEST(DeviceMemory, AllocationsAreCountedAndFreedOnce) {
  ravix_host::MemoryCounters before = ravix_host::memory_counters();
  void* p = nullptr;
  ASSERT_EQ(cudaSuccess, cudaMalloc(&p, 1000));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 256, 0u);
  EXPECT_EQ(cudaSuccess, cudaMemset(p, 0x5a, 1000));
  EXPECT_EQ(static_cast<unsigned char*>(p)[999], 0x5a);
  ravix_host::MemoryCounters during = ravix_host::memory_counters();
  EXPECT_EQ(during.malloc_calls, before.malloc_calls + 1);
  // The live count grows by the 1000 bytes requested, not by a size rounded up to the 256-byte
  // alignment.
  EXPECT_EQ(during.bytes_live, before.bytes_live + 1000);
  EXPECT_EQ(cudaSuccess, cudaFree(p));
  EXPECT_EQ(cudaErrorInvalidValue, cudaFree(p)) << "a second release is refused";
  cudaGetLastError();
  ravix_host::MemoryCounters after = ravix_host::memory_counters();
  // The refused second release counts as a call too, but lowers bytes_live no further.
  EXPECT_EQ(after.free_calls, before.free_calls + 2);
  EXPECT_EQ(after.bytes_live, before.bytes_live);
}

TEST(DeviceProperties, DescribeTheLimitsKernelsAreWrittenFor) {
  cudaDeviceProp prop;
  ASSERT_EQ(cudaSuccess, cudaGetDeviceProperties(&prop, 0));
  EXPECT_EQ(prop.maxThreadsPerBlock, 1024);
  EXPECT_EQ(prop.maxGridSize[0], 2147483647);
  EXPECT_EQ(prop.maxGridSize[1], 65535);
  EXPECT_EQ(prop.maxGridSize[2], 65535);
  EXPECT_EQ(prop.sharedMemPerBlock, 48u * 1024);
  EXPECT_EQ(prop.warpSize, 32);
  EXPECT_EQ(cudaErrorInvalidDevice, cudaGetDeviceProperties(&prop, 1));
  cudaGetLastError();
}

}  // namespace
