#include <cstring>

#include "graftel.h"

extern "C" const char *file_name_part(const char *path) {
  const char *slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

// The kind of a monitor file is recognised from its file name alone: the
// directories on its path ("run.bp/", "tests/") say nothing about it.
extern "C" int is_bandpass_name(const char *name) {
  return std::strstr(file_name_part(name), ".bp") != nullptr;
}

extern "C" int is_timeseries_name(const char *name) {
  const char *file = file_name_part(name);
  return std::strstr(file, ".ts") != nullptr || strings_compare(file, "time1.dat") ||
         strings_compare(file, "rawstat0.dat") || strings_compare(file, "rawstat1.dat");
}
