// Whole-buffer reads and writes on file descriptors, and owners that release
// descriptors and heap buffers on every return path.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace ravix_tools {

// Reads until `size` bytes arrived, end of file or an error; returns the
// count read, so a result below `size` is a short read (errno is set when an
// error, not end of file, stopped it).
size_t read_fully(int fd, void* data, size_t size);

// As read_fully, from byte `offset` of the file on, leaving the file
// position alone (so that several threads can read parts of one file).
size_t read_fully_at(int fd, void* data, size_t size, size_t offset);

// Writes all `size` bytes, retrying partial writes; false with errno set when
// the system refuses the rest.
bool write_fully(int fd, const void* data, size_t size);

class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release();

 private:
  int fd_;
};

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

// A heap buffer from malloc, so that an allocation failure is seen as a null
// pointer and reported instead of ending the program.
template <typename T>
using HeapArray = std::unique_ptr<T[], FreeDeleter>;

template <typename T>
HeapArray<T> allocate_array(size_t count, bool zeroed = false) {
  // malloc(0) may legally return null; one element keeps "null" meaning failure.
  const size_t n = count == 0 ? 1 : count;
  void* p = zeroed ? std::calloc(n, sizeof(T)) : std::malloc(n * sizeof(T));
  return HeapArray<T>(static_cast<T*>(p));
}

}  // namespace ravix_tools
