/*
 * Redraws a percentage in place on one terminal line, skipping calls that would not change it.
 */
#include "progress.h"

#include <unistd.h>

#include <cstdio>

namespace pipeline {

Progress::Progress(std::string stage, uint64_t total, bool enabled)
    : stage_(std::move(stage)), total_(total == 0 ? 1 : total), shown_(enabled && isatty(STDERR_FILENO) == 1) {
  update(0);
}

Progress::~Progress() { clear(); }

void Progress::clear() {
  if (!shown_) return;
  std::fprintf(stderr, "\r\033[K");
  last_percent_ = -1;
}

void Progress::update(uint64_t done) {
  if (!shown_) return;
  // Capping done at a total that is at least 1 keeps the result within 0 to 100 and the division
  // defined.
  const int percent = static_cast<int>(100 * (done > total_ ? total_ : done) / total_);
  if (percent == last_percent_) return;
  last_percent_ = percent;
  std::fprintf(stderr, "\r\033[K%s: %3d%%", stage_.c_str(), percent);
  std::fflush(stderr);
}

}  // namespace pipeline
