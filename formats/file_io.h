// File reading and writing that treats short transfers as errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ravix_formats {

// Reads exactly `bytes` at `offset`; false with a message on a failure or
// when the file ends first.
bool read_at(int fd, void* out, size_t bytes, uint64_t offset, std::string* problem);

// Creates (truncates) path for writing and writes `bytes` of header into it.
// Returns the descriptor, or -1 after filling error.
int create_with_header(const char* path, const void* header, size_t bytes, char* error);

// Fills the caller's error buffer with "path: text".
void set_error(char* error, const char* path, const std::string& text);

}  // namespace ravix_formats
