// Read-ahead and write-behind buffers over file descriptors, so that copying
// many small pieces costs few system calls and bounded memory.
#pragma once

#include <cstddef>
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
  // ends or fails first.
  bool read_exact(void* data, size_t size);

 private:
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
  char* reserve(size_t size);
  size_t capacity() const { return capacity_; }
  bool flush();

 private:
  int fd_;
  PageAlignedBytes buffer_;
  size_t capacity_;
  size_t used_ = 0;
};

}  // namespace ravix_tools
