// Whole reads and writes at a file offset, retrying short transfers.
#pragma once

#include <cstdint>

namespace ravix_cornerturn {

// False with errno set on an error, or with errno 0 when the file ended first.
bool read_at(int fd, void* data, int64_t size, int64_t offset);
bool write_at(int fd, const void* data, int64_t size, int64_t offset);

}  // namespace ravix_cornerturn
