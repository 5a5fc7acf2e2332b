/*
 * Gives 1 for equal strings, where strcmp gives 0.
 */
#include <cstring>

#include "graftel.h"

extern "C" int strings_compare(const char *first, const char *second) {
  return std::strcmp(first, second) == 0;
}
