// One plot device per plot, named after the output prefix and the plot.
#ifndef RAVIX_VOLTPLOT_PLOT_FILES_H
#define RAVIX_VOLTPLOT_PLOT_FILES_H

#include "options.h"
#include "plotdev.h"

// True for the device types the program can write.
bool known_device(const std::string &device);

// Opens the device for the named plot at the requested pixel size with black
// drawing on white; device.file is the file it will write (empty for the
// null device). On failure writes an "ERROR: " line and returns false.
bool begin_plot(const VoltplotOptions &options, const char *plot, plotdev::Device &device);

// Closes the device, which writes the file, and reports the file on stdout
// once it is there whole; otherwise writes an "ERROR: " line and returns
// false.
bool end_plot(const plotdev::Device &device);

#endif
