// Read-ahead and write-behind buffers over file descriptors, so that copying
// many small pieces costs few system calls and bounded memory.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

namespace ravix_tools {

// Copies between the page cache and a buffer run at full speed only when the
// buffer is aligned like the pages (the processor's fast string copy slows
// down several times for differently aligned source and destination).
constexpr size_t kPageAlignment = 4096;

struct PageAlignedDelete {
  void operator()(char* p) const { ::operator delete[](p, std::align_val_t{kPageAlignment}); }
};
using PageAlignedBytes = std::unique_ptr<char[], PageAlignedDelete>;

// Throws std::bad_alloc when the memory is refused, as a vector would.
PageAlignedBytes allocate_page_aligned(size_t size);

class BufferedReader {
 public:
  BufferedReader(int fd, size_t capacity) : fd_(fd), buffer_(allocate_page_aligned(capacity)), capacity_(capacity) {}

  // Copies the next `size` bytes of the file to `data`; false when the file
  // ends or fails first. Inline for the common case of bytes already in the
  // buffer: callers copy many small pieces, and a call per piece costs more
  // than the copy.
  bool read_exact(void* data, size_t size) {
    if (end_ - begin_ < size) return refill_and_read(data, size);
    std::memcpy(data, buffer_.get() + begin_, size);
    begin_ += size;
    return true;
  }

 private:
  bool refill_and_read(void* data, size_t size);

  int fd_;
  PageAlignedBytes buffer_;
  size_t capacity_;
  size_t begin_ = 0;
  size_t end_ = 0;
};

class BufferedWriter {
 public:
  BufferedWriter(int fd, size_t capacity) : fd_(fd), buffer_(allocate_page_aligned(capacity)), capacity_(capacity) {}

  // False with errno set when the system refuses a write.
  bool append(const void* data, size_t size);
  // Room in the buffer for the next `size` bytes (at most capacity()), which
  // the caller fills in place, saving a copy; null with errno set when the
  // system refuses the write that makes the room.
  char* reserve(size_t size) {
    if (used_ + size > capacity_ && !flush()) return nullptr;
    char* room = buffer_.get() + used_;
    used_ += size;
    return room;
  }
  size_t capacity() const { return capacity_; }
  bool flush();

 private:
  int fd_;
  PageAlignedBytes buffer_;
  size_t capacity_;
  size_t used_ = 0;
};

}  // namespace ravix_tools
