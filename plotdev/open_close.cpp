#include <cpgplot.h>
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "plotdev.h"

// giza's own header has no C++ linkage guards.
extern "C" {
#include <giza.h>
}

namespace plotdev {

namespace {

struct DeviceType {
  const char *name;
  const char *extension;  // nullptr for devices that write no file
};

const DeviceType kDeviceTypes[] = {
    {"png", "png"}, {"svg", "svg"}, {"eps", "eps"}, {"pdf", "pdf"},  {"vpdf", "pdf"}, {"ps", "ps"},
    {"vps", "ps"},  {"cps", "ps"},  {"null", nullptr}, {"xs", nullptr}, {"xw", nullptr},
};

const DeviceType *find_type(const std::string &name) {
  for (const DeviceType &t : kDeviceTypes)
    if (name == t.name) return &t;
  return nullptr;
}

std::string lower(std::string s) {
  for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool ends_with(const std::string &s, const std::string &tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The library names an unnamed file "giza" and appends the extension to a
// name that does not already end with it (in any case).
std::string written_name(std::string name, const char *extension) {
  if (name.empty()) name = "giza";
  const std::string suffix = std::string(".") + extension;
  return ends_with(lower(name), suffix) ? name : name + suffix;
}

// The library reports a file it cannot create only when the page is
// written, and then not to us: try the file first. This also empties a plot
// left from an earlier run, so that a failed one cannot pass for new.
bool make_writable_file(const std::string &path, std::string &error) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  close(fd);
  return true;
}

bool start_device(const PlotRequest &request, const Device &device) {
  // The null device has no page to size.
  if (request.width == 0 || request.height == 0 || device.type == "null")
    return cpgbeg(0, request.spec.c_str(), 1, 1) == 1;
  // Sized at opening: cpgpap would size only a following page, and on page
  // devices that leaves the first one blank.
  return giza_open_device_size(request.spec.c_str(), nullptr, request.width, request.height, GIZA_UNITS_PIXELS) > 0;
}

}  // namespace

std::string size_problem(unsigned width, unsigned height) {
  if (width <= kMaxSide && height <= kMaxSide) return "";
  char text[160];
  std::snprintf(text, sizeof text, "plot size %ux%u is too large: at most %ux%u pixels", width, height, kMaxSide,
                kMaxSide);
  return text;
}

bool parse_device(const std::string &spec, Device &device, std::string &error) {
  const size_t slash = spec.rfind('/');
  std::string name, type;
  if (slash != std::string::npos) {
    name = spec.substr(0, slash);
    type = lower(spec.substr(slash + 1));
  } else {
    // "file.png" alone: the type is the extension.
    const size_t dot = spec.rfind('.');
    name = spec;
    if (dot != std::string::npos) type = lower(spec.substr(dot + 1));
  }
  const DeviceType *known = find_type(type);
  if (known == nullptr) {
    error = "unknown plot device type in " + spec;
    return false;
  }
  device.type = type;
  device.file = known->extension != nullptr ? written_name(name, known->extension) : "";
  return true;
}

bool open_plot(const PlotRequest &request, Device &device, std::string &error) {
  if (!parse_device(request.spec, device, error)) return false;
  error = size_problem(request.width, request.height);
  if (!error.empty()) return false;
  if (!device.file.empty() && !make_writable_file(device.file, error)) return false;
  if (!start_device(request, device)) {
    error = "cannot open the plot device " + request.spec;
    return false;
  }
  install_default_colours();
  if (request.background == Background::white) use_white_background();
  // The page was cleared in the library's own colours when it opened.
  cpgeras();
  return true;
}

bool close_plot(const Device &device, std::string &error) {
  cpgend();
  if (device.file.empty()) return true;
  const std::string problem = file_problem(device.file, device.type);
  if (problem.empty()) return true;
  error = "the plot " + device.file + " " + problem;
  std::remove(device.file.c_str());
  return false;
}

}  // namespace plotdev
