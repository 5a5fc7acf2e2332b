/*
 * Opens and closes plot devices through the shared layer, printing the error text when a call
 * fails.
 */
#include "plot_device.h"

#include <cstdio>

namespace graftel {

namespace {

// Returning false lets it end an || chain, reached only after a failure.
bool report(const std::string &error) {
  std::printf(" %s \n", error.c_str());
  return false;
}

}  // namespace

bool open_device(const char *spec, unsigned width, unsigned height, plotdev::Device &device) {
  std::string error;
  return plotdev::open_plot({spec, width, height, plotdev::Background::black}, device, error) || report(error);
}

bool close_device(const plotdev::Device &device) {
  std::string error;
  return plotdev::close_plot(device, error) || report(error);
}

}  // namespace graftel
