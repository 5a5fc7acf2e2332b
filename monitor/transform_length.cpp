#include <cmath>

#include "graftel.h"

// Half the smallest power of two not below n; 0 for n <= 1.
extern "C" uint64_t transform_length(int64_t n) {
  int k = 0;
  while (std::pow(2.0, k) < static_cast<double>(n)) ++k;
  return k == 0 ? 0 : uint64_t{1} << (k - 1);
}
