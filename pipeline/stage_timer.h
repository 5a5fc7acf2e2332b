// Times a stage and records it for the report.
#ifndef RAVIX_PIPELINE_STAGE_TIMER_H
#define RAVIX_PIPELINE_STAGE_TIMER_H

#include <chrono>
#include <string>
#include <utility>

#include "run_record.h"

namespace pipeline {

// Runs `stage`, records its wall-clock time with the samples it handled,
// and returns what it returned.
template <typename Stage>
auto timed(RunRecord &record, std::string name, uint64_t samples, Stage &&stage) {
  const auto start = std::chrono::steady_clock::now();
  struct Recorder {
    RunRecord &record;
    std::string name;
    uint64_t samples;
    std::chrono::steady_clock::time_point start;
    ~Recorder() {
      const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
      record.stages.push_back({std::move(name), elapsed.count(), samples});
    }
  } recorder{record, std::move(name), samples, start};
  return stage();
}

}  // namespace pipeline

#endif
