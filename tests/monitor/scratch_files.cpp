/*
 * Gives tests a fresh directory under TMPDIR, or /tmp when that is unset, and writes float values
 * to files as raw bytes in the machine's own order.
 */
#include "scratch_files.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

std::string make_temp_dir() {
  const char *base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/graftel-test-XXXXXX";
  // mkdtemp fills in the XXXXXX in place.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

void write_floats(const std::string &path, const std::vector<float> &values) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char *>(values.data()),
             static_cast<std::streamsize>(values.size() * sizeof(float)));
}
