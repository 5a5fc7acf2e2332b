/*
 * Prints a table of columns row by row, stopping at the first failed write and removing the
 * incomplete file.
 */
#include "plot_values.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

bool report_errno(const std::string &file) {
  fprintf(stderr, "ERROR: cannot write %s: %s\n", file.c_str(), strerror(errno));
  return false;
}

}  // namespace

bool write_values(const VoltplotOptions &o, const char *plot, const std::vector<std::vector<double>> &columns) {
  const std::string file = o.prefix + "_" + plot + ".txt";
  FILE *out = fopen(file.c_str(), "w");
  if (out == nullptr) return report_errno(file);
  // The first column sets the row count, so a shorter later one would be read past its end.
  const size_t rows = columns.empty() ? 0 : columns[0].size();
  bool ok = true;
  for (size_t r = 0; r < rows && ok; ++r)
    for (size_t c = 0; c < columns.size() && ok; ++c)
      ok = fprintf(out, c + 1 < columns.size() ? "%.9g " : "%.9g\n", columns[c][r]) > 0;
  // A full disk may show only when the buffer goes out at fclose.
  const int write_errno = errno;
  // fclose comes first in the test so that the file is closed even after a failed write.
  if (fclose(out) != 0 || !ok) {
    if (!ok) errno = write_errno;
    remove(file.c_str());
    return report_errno(file);
  }
  printf("wrote %s\n", file.c_str());
  return true;
}
