// One PGPLOT device per plot, named after the output prefix and the plot.
#ifndef RAVIX_VOLTPLOT_PLOT_FILES_H
#define RAVIX_VOLTPLOT_PLOT_FILES_H

#include "options.h"

// True for the device types the program can write.
bool known_device(const std::string &device);

// Opens the device for the named plot at the requested pixel size with black
// drawing on white, and sets file to the name of the file it will write
// (empty for the null device). Plots that do not start a page themselves get
// one here. On failure writes an "ERROR: " line and returns false.
bool begin_plot(const VoltplotOptions &options, const char *plot, bool plot_starts_page, std::string &file);

// Closes the device, which writes the file, and reports its name on stdout.
void end_plot(const std::string &file);

#endif
