#include "whole_file_buffer.h"

#include <cstdint>
#include <sys/mman.h>

namespace ravix_tools {

WholeFileBuffer::WholeFileBuffer(size_t bytes) {
  if (bytes == 0) bytes = 1;
  // Buffers of less than a huge page stay on small pages, unaligned. Larger
  // ones are advised up to a whole huge page past their end, so that their
  // last part too is one huge page rather than hundreds of small ones.
  const size_t slack = bytes >= kHugePageBytes ? kHugePageBytes : 0;
  if (bytes > SIZE_MAX - 2 * slack) return;
  const size_t advised = slack == 0 ? bytes : (bytes + slack - 1) & ~(slack - 1);
  void* mapping = ::mmap(nullptr, advised + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) return;
  mapping_ = mapping;
  mapping_bytes_ = advised + slack;
  const uintptr_t start = reinterpret_cast<uintptr_t>(mapping);
  data_ = reinterpret_cast<void*>(slack == 0 ? start : (start + slack - 1) & ~uintptr_t{slack - 1});
  // Only advice: without huge pages (disabled, or none free) the buffer
  // works the same on small pages.
  if (slack != 0) ::madvise(data_, advised, MADV_HUGEPAGE);
}

WholeFileBuffer::~WholeFileBuffer() { release(); }

void WholeFileBuffer::release() {
  if (mapping_ != nullptr) ::munmap(mapping_, mapping_bytes_);
  mapping_ = nullptr;
  mapping_bytes_ = 0;
  data_ = nullptr;
}

}  // namespace ravix_tools
