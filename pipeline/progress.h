// A one-line progress display on standard error, shown only on a terminal.
#ifndef RAVIX_PIPELINE_PROGRESS_H
#define RAVIX_PIPELINE_PROGRESS_H

#include <cstdint>
#include <string>

namespace pipeline {

class Progress {
 public:
  // Shown when `enabled` and standard error is a terminal.
  Progress(std::string stage, uint64_t total, bool enabled);
  ~Progress();
  Progress(const Progress &) = delete;
  Progress &operator=(const Progress &) = delete;

  void update(uint64_t done);
  // Clears the line before other output goes to standard error; the next
  // update draws it again.
  void clear();

 private:
  std::string stage_;
  uint64_t total_;
  bool shown_;
  int last_percent_ = -1;
};

}  // namespace pipeline

#endif
