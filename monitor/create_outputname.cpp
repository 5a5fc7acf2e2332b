#include <cstring>

#include "graftel.h"

namespace {

bool is_window_device(const char *device) {
  return strings_compare(device, "/xs") || strings_compare(device, "/XS") ||
         strings_compare(device, "/xw") || strings_compare(device, "/XW");
}

const char *data_extension(const char *name) {
  if (std::strstr(name, ".bps") != nullptr) return ".bps";
  if (std::strstr(name, ".bp") != nullptr) return ".bp";
  if (std::strstr(name, ".ts") != nullptr) return ".ts";
  return "";
}

// The name is cut at the first "." of its last path component, so that dots
// in directory names ("./", "data.2024/") keep the plot beside its data.
void copy_stem(const char *name, char *dest) {
  const char *slash = std::strrchr(name, '/');
  const char *file_part = slash != nullptr ? slash + 1 : name;
  const char *dot = std::strchr(file_part, '.');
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
