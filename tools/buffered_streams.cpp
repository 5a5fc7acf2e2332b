#include "buffered_streams.h"

#include <algorithm>
#include <cstring>

#include "file_io.h"

namespace ravix_tools {

bool BufferedReader::read_exact(void* data, size_t size) {
  auto* out = static_cast<char*>(data);
  while (size > 0) {
    if (begin_ == end_) {
      // Pieces at least as big as the buffer go straight to the caller.
      if (size >= buffer_.size()) return read_fully(fd_, out, size) == size;
      begin_ = 0;
      end_ = read_fully(fd_, buffer_.data(), buffer_.size());
      if (end_ == 0) return false;
    }
    const size_t n = std::min(size, end_ - begin_);
    std::memcpy(out, buffer_.data() + begin_, n);
    begin_ += n;
    out += n;
    size -= n;
  }
  return true;
}

bool BufferedWriter::append(const void* data, size_t size) {
  if (used_ + size > buffer_.size()) {
    if (!flush()) return false;
    if (size >= buffer_.size()) return write_fully(fd_, data, size);
  }
  std::memcpy(buffer_.data() + used_, data, size);
  used_ += size;
  return true;
}

bool BufferedWriter::flush() {
  const size_t n = used_;
  used_ = 0;
  return write_fully(fd_, buffer_.data(), n);
}

}  // namespace ravix_tools
