#include <sys/stat.h>

#include <cstring>
#include <string>

#include "graftel.h"

namespace {

bool is_window_device(const char *device) {
  return strings_compare(device, "/xs") || strings_compare(device, "/XS") ||
         strings_compare(device, "/xw") || strings_compare(device, "/XW");
}

// The kind is read from the file name, not from the directories.
const char *data_extension(const char *name) {
  const char *file = file_name_part(name);
  if (std::strstr(file, ".bps") != nullptr) return ".bps";
  if (std::strstr(file, ".bp") != nullptr) return ".bp";
  if (std::strstr(file, ".ts") != nullptr) return ".ts";
  return "";
}

// The name is cut at the first "." of its last path component, so that dots
// in directory names ("./", "data.2024/") keep the plot beside its data.
void copy_stem(const char *name, char *dest) {
  const char *dot = std::strchr(file_name_part(name), '.');
  const size_t length = dot != nullptr ? static_cast<size_t>(dot - name) : std::strlen(name);
  std::memcpy(dest, name, length);
  dest[length] = '\0';
}

}  // namespace

extern "C" void create_outputname(const char *input_name, const char *device, char *dest,
                                  int plotnum, const char *suffix) {
  if (is_window_device(device)) {
    dest[0] = static_cast<char>('0' + plotnum + 1);
    std::strcpy(dest + 1, device);
    return;
  }
  copy_stem(input_name, dest);
  if (plotnum == 0) {
    std::strcat(dest, data_extension(input_name));
  } else {
    std::strcat(dest, ".");
    std::strcat(dest, suffix);
  }
  char *type = dest + std::strlen(dest);
  std::strcpy(type, device);
  for (char *c = type; *c != '\0'; ++c) {
    if (*c == '/') *c = '.';
  }
  std::strcat(dest, device);
}

// The same file is recognised by its device and inode, which also sees
// through links and differently spelt paths.
extern "C" int plot_overwrites(const char *plot_name, const char *device, const char *path) {
  const size_t name_length = std::strlen(plot_name);
  const size_t device_length = std::strlen(device);
  if (is_window_device(device) || name_length <= device_length) return 0;
  const std::string plot_file(plot_name, name_length - device_length);
  struct stat plot_info;
  struct stat input_info;
  return stat(plot_file.c_str(), &plot_info) == 0 && stat(path, &input_info) == 0 &&
         plot_info.st_dev == input_info.st_dev && plot_info.st_ino == input_info.st_ino;
}
