/*
 * Reads raw floats from a file into dest; a file that cannot be opened ends the process.
 */
#include <cstdio>
#include <cstdlib>

#include "graftel.h"

extern "C" void read_stream(int max_values, const char *path, float *dest, uint64_t *nread) {
  std::FILE *file = std::fopen(path, "rb");
  if (file == nullptr) {
    std::printf(" Error opening %s for reading  \n", path);
    std::exit(255);
  }
  // Counted in bytes: 10 bytes read give 2 values.
  size_t bytes = 0;
  if (max_values > 0) {
    bytes = std::fread(dest, 1, static_cast<size_t>(max_values) * sizeof(float), file);
  }
  std::fclose(file);
  *nread = bytes / sizeof(float);
}
