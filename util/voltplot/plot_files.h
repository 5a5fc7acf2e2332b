// One plot device per plot, named after the output prefix and the plot.
#ifndef RAVIX_VOLTPLOT_PLOT_FILES_H
#define RAVIX_VOLTPLOT_PLOT_FILES_H

#include "options.h"
#include "plotdev.h"

// True for the device types the program can write.
bool known_device(const std::string &device);

// The device for the named plot at the requested pixel size with black
// drawing on white; its file is prefix_NAME.EXT (none for the null device).
plotdev::PlotRequest plot_request(const VoltplotOptions &options, const char *plot);

// Reports a plot drawn on device: its file on stdout when error is empty
// (the plot was written whole), else an "ERROR: " line, returning false.
bool end_plot(const plotdev::Device &device, const std::string &error);

#endif
