// Read-ahead and write-behind buffers over file descriptors, so that copying
// many small pieces costs few system calls and bounded memory.
#pragma once

#include <cstddef>
#include <vector>

namespace ravix_tools {

class BufferedReader {
 public:
  BufferedReader(int fd, size_t capacity) : fd_(fd), buffer_(capacity) {}

  // Copies the next `size` bytes of the file to `data`; false when the file
  // ends or fails first.
  bool read_exact(void* data, size_t size);

 private:
  int fd_;
  std::vector<char> buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;
};

class BufferedWriter {
 public:
  BufferedWriter(int fd, size_t capacity) : fd_(fd), buffer_(capacity) {}

  // False with errno set when the system refuses a write.
  bool append(const void* data, size_t size);
  bool flush();

 private:
  int fd_;
  std::vector<char> buffer_;
  size_t used_ = 0;
};

}  // namespace ravix_tools
