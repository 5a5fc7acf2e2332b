// graftel's plot devices, opened and closed through the shared plot device
// layer; a failure is explained on standard output, as graftel reports.
#ifndef GRAFTEL_PLOT_DEVICE_H
#define GRAFTEL_PLOT_DEVICE_H

#include "plotdev.h"

namespace graftel {

// One page at width x height pixels (the device's default size when either
// is 0), in PGPLOT's default colours.
bool open_device(const char *spec, unsigned width, unsigned height, plotdev::Device &device);

// Closes the device; false when its file was not written whole.
bool close_device(const plotdev::Device &device);

}  // namespace graftel

#endif
