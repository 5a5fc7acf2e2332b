// What a barrier costs on the host execution layer: one block of 1024 (or 32)
// threads passing `rounds` barriers, against the same block passing none. The
// difference divided by the rounds is the cost of one __syncthreads; the
// block passing none, divided by its threads, is what starting a thread costs.
// One round shows what a thread that waits once costs: it is started, switches
// away, is continued and ends, as in the kernels with one barrier a block.
// The block of 32 threads shows the cost per thread without the cache misses
// of 1024 waiting stacks.
#include <benchmark/benchmark.h>

#include "gpu_compat.h"

namespace {

__global__ void pass_barriers(int rounds, int* sink) {
  int v = static_cast<int>(threadIdx.x);
  for (int r = 0; r < rounds; ++r) {
    v += r;
    __syncthreads();
  }
  if (v == -1) *sink = v;
}
RAVIX_REGISTER_KERNEL(hostgpu_bench, pass_barriers, 0)

__global__ void shuffle_tree(int rounds, int* sink) {
  float v = static_cast<float>(threadIdx.x);
  for (int r = 0; r < rounds; ++r)
    for (unsigned d = 16; d > 0; d /= 2) v += __shfl_down_sync(0xffffffffu, v, d);
  if (v == -1.0f) *sink = 1;
}
RAVIX_REGISTER_KERNEL(hostgpu_bench, shuffle_tree, 0)

void run_barriers(benchmark::State& state, unsigned threads) {
  int rounds = static_cast<int>(state.range(0));
  int sink = 0;
  for (auto _ : state) {
    ravix_launch(pass_barriers, dim3(1), dim3(threads), 0, nullptr, rounds, &sink);
    cudaDeviceSynchronize();
  }
  state.counters["barriers"] = rounds;
}

void BM_Block1024Barriers(benchmark::State& state) { run_barriers(state, 1024); }
BENCHMARK(BM_Block1024Barriers)->Arg(0)->Arg(1)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_Block32Barriers(benchmark::State& state) { run_barriers(state, 32); }
BENCHMARK(BM_Block32Barriers)->Arg(0)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_Block1024ShuffleTrees(benchmark::State& state) {
  int rounds = static_cast<int>(state.range(0));
  int sink = 0;
  for (auto _ : state) {
    ravix_launch(shuffle_tree, dim3(1), dim3(1024), 0, nullptr, rounds, &sink);
    cudaDeviceSynchronize();
  }
}
BENCHMARK(BM_Block1024ShuffleTrees)->Arg(0)->Arg(10)->Unit(benchmark::kMicrosecond);

}  // namespace
