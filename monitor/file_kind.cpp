#include <cstring>

#include "graftel.h"

// The kind of a monitor file is recognised from its name alone.
extern "C" int is_bandpass_name(const char *name) {
  return std::strstr(name, ".bp") != nullptr;
}

extern "C" int is_timeseries_name(const char *name) {
  return std::strstr(name, ".ts") != nullptr || strings_compare(name, "time1.dat") ||
         strings_compare(name, "rawstat0.dat") || strings_compare(name, "rawstat1.dat");
}
