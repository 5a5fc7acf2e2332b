/*
 * Both classes pass small pieces through their buffer and let big ones bypass it once it is
 * drained, so bytes keep their order.
 */
#include "buffered_streams.h"

#include <algorithm>
#include <cstring>

#include "file_io.h"

namespace ravix_tools {

PageAlignedBytes allocate_page_aligned(size_t size) {
  return PageAlignedBytes(new (std::align_val_t{kPageAlignment}) char[size == 0 ? 1 : size]);
}

bool BufferedReader::refill_and_read(void* data, size_t size) {
  auto* out = static_cast<char*>(data);
  while (size > 0) {
    if (begin_ == end_) {
      // Pieces at least as big as the buffer go straight to the caller.
      if (size >= capacity_) return read_fully(fd_, out, size) == size;
      begin_ = 0;
      end_ = read_fully(fd_, buffer_.get(), capacity_);
      if (end_ == 0) return false;
    }
    // With capacity 8, 3 bytes left and 10 wanted, the first pass copies 3, the next refills and
    // copies 7, leaving 1.
    const size_t n = std::min(size, end_ - begin_);
    std::memcpy(out, buffer_.get() + begin_, n);
    begin_ += n;
    out += n;
    size -= n;
  }
  return true;
}

bool BufferedWriter::append(const void* data, size_t size) {
  if (used_ + size > capacity_) {
    if (!flush()) return false;
    if (size >= capacity_) return write_fully(fd_, data, size);
  }
  std::memcpy(buffer_.get() + used_, data, size);
  used_ += size;
  return true;
}

bool BufferedWriter::flush() {
  const size_t n = used_;
  // Cleared before the write, so bytes of a failed flush are dropped and not sent again.
  used_ = 0;
  return write_fully(fd_, buffer_.get(), n);
}

}  // namespace ravix_tools
