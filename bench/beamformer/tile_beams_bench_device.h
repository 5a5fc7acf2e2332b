// A guard that discards standard error while the launchers that print run in
// the fan-beam and delay benchmarks.
#ifndef RAVIX_BENCH_BEAMFORMER_TILE_BEAMS_BENCH_DEVICE_H
#define RAVIX_BENCH_BEAMFORMER_TILE_BEAMS_BENCH_DEVICE_H

#include <fcntl.h>
#include <unistd.h>

// Sends standard error to /dev/null for its lifetime.
class SilencedStderr {
 public:
  SilencedStderr() : saved_(dup(2)) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    close(null);
  }
  ~SilencedStderr() {
    dup2(saved_, 2);
    close(saved_);
  }
  SilencedStderr(const SilencedStderr&) = delete;
  SilencedStderr& operator=(const SilencedStderr&) = delete;

 private:
  int saved_;
};

#endif  // RAVIX_BENCH_BEAMFORMER_TILE_BEAMS_BENCH_DEVICE_H
