// The whole graftel run on a 2^20-sample time series: read the file, draw
// the data plot and the whitened spectrum as two PNG files.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "scratch_files.h"
#include "support/limited_run.h"

namespace {

void BM_graftel_time_series(benchmark::State &state) {
  const std::string dir = make_temp_dir();
  std::vector<float> series(size_t{1} << 20);
  for (size_t i = 0; i < series.size(); ++i) series[i] = std::sin(0.01f * static_cast<float>(i));
  write_floats(dir + "/mon.ts", series);
  const std::string graftel = std::string(RAVIX_BUILD_DIR) + "/monitor/graftel";
  for (auto _ : state) {
    const LimitedRun r = run_limited(graftel, {"mon.ts"}, dir);
    if (r.status != 0) state.SkipWithError(("graftel failed: " + r.out).c_str());
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_graftel_time_series)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
