#include "plot_files.h"

#include "ravix_util.h"

#include <cerrno>
#include <cpgplot.h>
#include <cstring>

namespace {

// The null device writes no file and has no pixels to size.
struct DeviceType {
  const char *name;
  const char *extension;  // nullptr for the null device
};

const DeviceType device_types[] = {
    {"png", "png"}, {"svg", "svg"},  {"eps", "eps"}, {"pdf", "pdf"},
    {"vpdf", "pdf"}, {"ps", "ps"}, {"vps", "ps"},   {"null", nullptr},
};

const DeviceType *find_device(const std::string &name) {
  for (const DeviceType &d : device_types)
    if (name == d.name) return &d;
  return nullptr;
}

// The plotting library reports an unwritable file only when the page is
// written, and then not to us: try the file first.
bool check_writable(const std::string &path) {
  FILE *f = fopen(path.c_str(), "w");
  if (f == nullptr) {
    fprintf(stderr, "ERROR: cannot write %s: %s\n", path.c_str(), strerror(errno));
    return false;
  }
  fclose(f);
  return true;
}

}  // namespace

bool known_device(const std::string &device) { return find_device(device) != nullptr; }

bool begin_plot(const VoltplotOptions &options, const char *plot, bool plot_starts_page, std::string &file) {
  const DeviceType *type = find_device(options.device);
  file.clear();
  if (type->extension != nullptr) {
    file = options.prefix + "_" + plot + "." + type->extension;
    if (!check_writable(file)) return false;
  }
  const std::string spec = file + "/" + type->name;
  if (cpgbeg(0, spec.c_str(), 1, 1) != 1) {
    fprintf(stderr, "ERROR: cannot open PGPLOT device %s\n", spec.c_str());
    return false;
  }
  // set_resolution makes the view surface one pixel smaller than asked.
  if (type->extension != nullptr)
    set_resolution(static_cast<int>(options.width) + 1, static_cast<int>(options.height) + 1);
  set_white_on_black();
  if (!plot_starts_page) cpgpage();
  return true;
}

void end_plot(const std::string &file) {
  cpgend();
  if (!file.empty()) printf("wrote %s\n", file.c_str());
}
