/*
 * Shapes nread values into rows of first_length and reports a tail too short for a row: 1000
 * values at 300 give 300 x 3, with 100 left out.
 */
#include <cstdio>

#include "graftel.h"

extern "C" void set_array_dim(int64_t nread, int first_length, int *dim1, int *dim2) {
  *dim1 = first_length;
  // A first dimension of zero or less holds no row at all.
  *dim2 = first_length > 0 ? static_cast<int>(nread / first_length) : 0;
  std::printf(" The 2-D array has dimension = [ %d x %d ] \n", *dim1, *dim2);
  // Widened to 64 bits before multiplying.
  const int64_t plotted = static_cast<int64_t>(*dim1) * *dim2;
  if (plotted != nread) {
    std::printf(" Mismatch between number of read and plotted values!\n");
    std::printf(" %ld values in the 2-D array wrt %ld read values \n", static_cast<long>(plotted),
                static_cast<long>(nread));
    std::printf(" Lost in plotting the final tail of the data \n");
  }
}
