// Fan-beam kernels on the host execution layer against their plain
// references, on the same data: 8 antennas x 8192 samples, 16 beams. The two
// timing prototypes (_32_blk, _1024_test) give no result to compare with and
// are timed alone. Items are beam-samples (beams x antennas x samples).
#include <benchmark/benchmark.h>

#include <functional>

#include "device_array.h"
#include "ravix_cuda.h"
#include "tile_beams_bench_device.h"
#include "tile_beams_data.h"
#include "tile_beams_family_kernels.h"
#include "tile_beams_reference.h"
#include "tile_beams_shapes.h"

namespace {

// 8192 is a multiple of every samples_per_block launched here, the largest being 2048, so no
// launch leaves a partial block.
constexpr uint32_t kAntennas = 8;
constexpr uint32_t kBeams = 16;
constexpr uint32_t kSamples = 8192;
// Room for one float per beam and 32 samples, 16 * 8192 / 32 = 4096. 32 is the smallest
// samples_per_block of the shapes used, so a shape with shorter blocks would need this raised.
constexpr size_t kMaxOutputs = kBeams * kSamples / 32;

struct FanData {
  std::vector<int8_t> samples = random_codes(2 * kAntennas * kSamples, 1);
  // In the layout that stage_pass_phasors reads, all real parts precede all imaginary parts. Beam
  // 3, antenna 2 has its real part at 3 * 8 + 2 = 26 and its imaginary part at (16 + 3) * 8 + 2 =
  // 154.
  std::vector<float> phasors = random_floats(2 * kBeams * kAntennas, -1.0f, 1.0f, 2);
  std::vector<float> beam_values = random_floats(kBeams, -3.0f, 3.0f, 3);
  std::vector<float> antenna_values = random_floats(kAntennas, -3.0f, 3.0f, 4);
  BeamInput input() const { return BeamInput{samples, kSamples, kAntennas}; }
};

// Holds the device buffers of one benchmark run. The inputs are filled on construction, which
// time_kernel does before its loop, so the transfers are not timed.
struct FanDevice {
  explicit FanDevice(const FanData& data)
      : in(data.samples),
        phasors(data.phasors),
        beam_values(data.beam_values),
        antenna_values(data.antenna_values),
        out(kMaxOutputs) {}
  const uint16_t* sample_words() const { return reinterpret_cast<const uint16_t*>(in.get()); }
  // The same bytes as sample_words(), read as two consecutive samples of one antenna per word.
  // This needs an even kSamples; with an odd one, every other antenna's row would start in the
  // middle of a word.
  const uint32_t* pair_words() const { return reinterpret_cast<const uint32_t*>(in.get()); }
  gpu::DeviceArray<int8_t> in;
  gpu::DeviceArray<float> phasors;
  gpu::DeviceArray<float> beam_values;
  gpu::DeviceArray<float> antenna_values;
  gpu::DeviceArray<float> out;
};

void count_items(benchmark::State& state) {
  // The cast comes before the products so that the whole count is formed in 64 bits. One iteration
  // counts 16 * 8 * 8192 = 1048576 items.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBeams * kAntennas * kSamples);
}

// Times `launch` followed by a synchronisation of the default stream.
void time_kernel(benchmark::State& state, const std::function<void(const FanDevice&)>& launch) {
  const FanData data;
  const FanDevice device(data);
  const SilencedStderr warnings;
  for (auto _ : state) {
    // `launch` must enqueue on the default stream, since that is the one synchronised below; work
    // on another stream could be left out of the timing.
    launch(device);
    cudaStreamSynchronize(nullptr);
  }
  count_items(state);
}

void time_reference(benchmark::State& state, const std::function<void(const FanData&, std::vector<float>&)>& run) {
  const FanData data;
  // Allocated once and overwritten by each run, so that allocation stays out of the timing.
  std::vector<float> out(kMaxOutputs);
  for (auto _ : state) {
    run(data, out);
    benchmark::DoNotOptimize(out.data());
  }
  count_items(state);
}

// A directly launched family member over the whole buffer.
template <class Input>
void launch_family(void (*kernel)(const Input*, float*, const float*, uint32_t, uint32_t, uint32_t),
                   const Input* in, const FanDevice& device, const FanBeamShape& shape) {
  // The shape fixes the whole launch. For kBlocks512Shape that is 8192 / 512 = 16 blocks of 512
  // threads, with 20480 fixed bytes plus 32 for each of 8 antennas, 20736 bytes of shared memory.
  // The buffer is passed as a plain pointer whose word type must match the kernel's, which the
  // shared Input parameter enforces.
  ravix_launch(kernel, dim3(kSamples / shape.samples_per_block), dim3(shape.threads), shape.shared_bytes(kAntennas),
               nullptr, in, device.out.get(), device.phasors.get(), kBeams, kSamples, kAntennas);
}

void BM_PrecompKernel(benchmark::State& state) {
  time_kernel(state, [](const FanDevice& d) {
    // The launcher receives bytes, not samples: 2 * 8 * 8192 = 131072, from which it derives ndat
    // = 8192 again.
    ravix_tile_beams_precomp(nullptr, d.in.get(), d.out.get(), d.phasors.get(), 2 * kAntennas * kSamples, kBeams,
                             kAntennas);
  });
}
void BM_PrecompReference(benchmark::State& state) {
  time_reference(state, [](const FanData& data, std::vector<float>& out) {
    reference_tile_beams_precomp(data.input(), data.phasors, kBeams, out);
  });
}

void BM_FixedPhasorKernel(benchmark::State& state) {
  time_kernel(state, [](const FanDevice& d) {
    ravix_tile_beams(nullptr, d.in.get(), d.out.get(), d.beam_values.get(), d.antenna_values.get(),
                     2 * kAntennas * kSamples, kBeams, kAntennas);
  });
}
void BM_FixedPhasorReference(benchmark::State& state) {
  time_reference(state, [](const FanData& data, std::vector<float>& out) {
    // Unlike the launcher, the reference takes no beam or antenna values: the phasor is fixed.
    reference_tile_beams_32(data.input(), kBeams, out);
  });
}

void BM_PhasedKernel(benchmark::State& state) {
  time_kernel(state, [](const FanDevice& d) {
    // Launched directly rather than through launch_family, because this kernel takes beam and
    // antenna values in place of phasors and a 64-bit sample count. The shared memory equals one
    // block's sample words for all antennas, 2 * 1024 * 8 = 16384 bytes.
    ravix_launch(tile_beams_kernel, dim3(kSamples / 1024), dim3(1024), 2 * 1024 * kAntennas, nullptr,
                  d.sample_words(), d.out.get(), d.beam_values.get(), d.antenna_values.get(), kBeams,
                  uint64_t{kSamples}, kAntennas);
  });
}
void BM_PhasedReference(benchmark::State& state) {
  time_reference(state, [](const FanData& data, std::vector<float>& out) {
    reference_tile_beams_phased(data.input(), data.beam_values, data.antenna_values, kBeams, 1024, kSamples / 1024,
                                out);
  });
}

void BM_Blocks64Kernel(benchmark::State& state) {
  time_kernel(state, [](const FanDevice& d) {
    // 128 blocks of 1024 threads and no dynamic shared memory, as this shape stages nothing.
    launch_family(tile_beams_kernel_64_blk, d.pair_words(), d, kBlocks64Shape);
  });
}
void BM_Blocks64Reference(benchmark::State& state) {
  time_reference(state, [](const FanData& data, std::vector<float>& out) {
    reference_tile_beams_64_blk(data.input(), data.phasors, kBeams, kSamples / 64, out);
  });
}

void BM_Blocks32PrototypeKernel(benchmark::State& state) {
  time_kernel(state, [](const FanDevice& d) {
    // The shared memory is the tile of 16 pair words per antenna, 16 * 4 * 8 = 512 bytes for each
    // of the 256 blocks.
    launch_family(tile_beams_kernel_32_blk, d.pair_words(), d, kBlocks32PrototypeShape);
  });
}

void BM_Blocks512Kernel(benchmark::State& state) {
  time_kernel(state, [](const FanDevice& d) {
    launch_family(tile_beams_kernel_512, d.sample_words(), d, kBlocks512Shape);
  });
}
void BM_Blocks512Reference(benchmark::State& state) {
  time_reference(state, [](const FanData& data, std::vector<float>& out) {
    reference_tile_beams_512(data.input(), data.phasors, kBeams, kSamples / 512, out);
  });
}

void BM_Blocks1024PrototypeKernel(benchmark::State& state) {
  time_kernel(state, [](const FanDevice& d) {
    // With 8 beams per pass the 16 beams take two passes; the shapes with 4 beams per pass take
    // four.
    launch_family(tile_beams_kernel_1024_test, d.sample_words(), d, kBlocks1024PrototypeShape);
  });
}

// A `points` of 4 selects the 4-point kernel and any other value the 8-point one. Both have the
// same signature and launch shape, so only the kernel pointer differs.
void BM_ExchangeKernel(benchmark::State& state, uint32_t points) {
  time_kernel(state, [points](const FanDevice& d) {
    launch_family(points == 4 ? tile_beams_kernel_1024_4pt : tile_beams_kernel_1024_8pt, d.sample_words(), d,
                  kExchangeShape);
  });
}
void BM_ExchangeReference(benchmark::State& state, uint32_t points) {
  time_reference(state, [points](const FanData& data, std::vector<float>& out) {
    // The reference handles both sizes itself through `points`; the last count is the number of
    // blocks, 8192 / 1024 = 8.
    reference_tile_beams_exchange(data.input(), data.phasors, kBeams, points, kSamples / 1024, out);
  });
}

// Kernels and references are both rated by wall time here, so that their item rates compare
// directly even if a kernel's work runs outside the benchmark thread.
BENCHMARK(BM_PrecompKernel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PrecompReference)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FixedPhasorKernel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FixedPhasorReference)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PhasedKernel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PhasedReference)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Blocks64Kernel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Blocks64Reference)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Blocks32PrototypeKernel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Blocks512Kernel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Blocks512Reference)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Blocks1024PrototypeKernel)->Unit(benchmark::kMillisecond)->UseRealTime();
// The second argument only labels the case in the report; the third is what arrives as `points`.
// Keep the two in step, and give kernel and reference the same value.
BENCHMARK_CAPTURE(BM_ExchangeKernel, 4pt, 4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ExchangeReference, 4pt, 4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ExchangeKernel, 8pt, 8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ExchangeReference, 8pt, 8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
