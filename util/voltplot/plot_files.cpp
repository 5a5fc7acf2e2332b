/*
 * Builds the device string for a plot and turns the drawing's error text into a console line and a
 * bool. plot_request does not check the type, so known_device has to come first.
 */
#include "plot_files.h"

#include <cstdio>

namespace {

const char *const device_types[] = {"png", "svg", "eps", "pdf", "vpdf", "ps", "vps", "null"};

// The extension of the files of a device type; nullptr for the null device.
const char *extension(const std::string &type) {
  if (type == "null") return nullptr;
  if (type == "vpdf") return "pdf";
  if (type == "vps") return "ps";
  // Points into the caller's string, valid only while that string lives unchanged.
  return type.c_str();
}

bool report(const std::string &error) {
  fprintf(stderr, "ERROR: %s\n", error.c_str());
  return false;
}

}  // namespace

bool known_device(const std::string &device) {
  for (const char *d : device_types)
    if (device == d) return true;
  return false;
}

plotdev::PlotRequest plot_request(const VoltplotOptions &options, const char *plot) {
  const char *ext = extension(options.device);
  const std::string file = ext != nullptr ? options.prefix + "_" + plot + "." + ext : "";
  // Prefix run, plot hist and type vps give run_hist.ps/vps; null gives /null.
  return {file + "/" + options.device, options.width, options.height, plotdev::Background::white};
}

bool end_plot(const plotdev::Device &device, const std::string &error) {
  if (!error.empty()) return report(error);
  if (!device.file.empty()) printf("wrote %s\n", device.file.c_str());
  return true;
}
