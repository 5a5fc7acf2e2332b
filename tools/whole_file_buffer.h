// Buffers that hold a whole product file, on anonymous memory aligned to
// 2 MiB and advised for transparent huge pages.
//
// A fresh buffer of several hundred MiB costs more in page faults than in
// copying when it is made of 4 KiB pages (one fault per page, two for a
// calloc'ed page that is read before it is written). With huge pages one
// fault maps 2 MiB. The memory comes zeroed from the system, so no buffer
// needs clearing.
#pragma once

#include <cstddef>

namespace ravix_tools {

constexpr size_t kHugePageBytes = size_t{2} << 20;

class WholeFileBuffer {
 public:
  // A buffer of `bytes` bytes (at least one); an empty buffer (false) when
  // the system refuses the memory.
  explicit WholeFileBuffer(size_t bytes);
  WholeFileBuffer(const WholeFileBuffer&) = delete;
  WholeFileBuffer& operator=(const WholeFileBuffer&) = delete;
  ~WholeFileBuffer();

  explicit operator bool() const { return data_ != nullptr; }
  template <typename T>
  T* as() const {
    return static_cast<T*>(data_);
  }
  // Gives the memory back now, leaving an empty buffer.
  void release();

 private:
  void* mapping_ = nullptr;  // what mmap gave, before the alignment
  size_t mapping_bytes_ = 0;
  void* data_ = nullptr;
};

}  // namespace ravix_tools
