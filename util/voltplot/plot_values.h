// The values behind a plot as a text file, for other tools and for checks.
#ifndef RAVIX_VOLTPLOT_PLOT_VALUES_H
#define RAVIX_VOLTPLOT_PLOT_VALUES_H

#include "options.h"

#include <vector>

// Writes prefix_NAME.txt: row r holds columns[0][r], columns[1][r], ...
// separated by spaces (all columns equally long). Reports the file on
// standard output once it is written whole; otherwise writes an "ERROR: "
// line and returns false.
bool write_values(const VoltplotOptions &options, const char *plot, const std::vector<std::vector<double>> &columns);

#endif
