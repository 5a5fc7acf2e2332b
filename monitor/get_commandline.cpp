#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "graftel.h"

namespace {

constexpr int kHelpStatus = 255;
constexpr int kErrorStatus = 255;
constexpr int kZoomStatus = 254;

[[noreturn]] void help_and_exit(const char *program_name) {
  display_help(program_name);
  std::exit(kHelpStatus);
}

// Copies a command-line value into a fixed field of the settings; a value
// that does not fit is refused instead of being cut.
void copy_field(char *field, size_t size, const char *value) {
  if (std::strlen(value) >= size) {
    std::printf(" Argument too long (at most %zu characters): %s \n Exiting... \n", size - 1, value);
    std::exit(kErrorStatus);
  }
  std::strcpy(field, value);
}

// The value of an option that needs one; the option may not be last.
const char *option_value(int argc, char **argv, int index) {
  if (index + 1 >= argc) {
    std::printf("No value specified for %s. Exiting... \n", argv[index]);
    std::exit(kErrorStatus);
  }
  return argv[index + 1];
}

// Parses "<a><any one character><b>" into two floats; exits on failure or
// when the interval is empty.
void parse_interval(const char *value, float *low, float *high, const char *parse_error,
                    const char *order_error) {
  char separator;
  if (std::sscanf(value, "%f%c%f", low, &separator, high) != 3) {
    std::fprintf(stderr, parse_error, value);
    std::exit(kErrorStatus);
  }
  if (!(*low < *high)) {
    std::fprintf(stderr, "%s", order_error);
    std::exit(kZoomStatus);
  }
}

// One side of a plot size: decimal digits within 32 bits, so that a
// negative or overlong number is refused instead of wrapping around.
bool parse_side(const char *text, const char **rest, unsigned int *side) {
  if (std::isdigit(static_cast<unsigned char>(*text)) == 0) return false;
  errno = 0;
  char *end = nullptr;
  const unsigned long long v = std::strtoull(text, &end, 10);
  if (errno != 0 || v > UINT32_MAX) return false;
  *side = static_cast<unsigned int>(v);
  *rest = end;
  return true;
}

void parse_dimensions(const char *value, plot_settings *settings) {
  unsigned int width;
  unsigned int height;
  const char *rest = nullptr;
  // Two sides with any one character between them.
  if (!parse_side(value, &rest, &width) || *rest == '\0' || !parse_side(rest + 1, &rest, &height) ||
      *rest != '\0') {
    std::fprintf(stderr, "Could not parse dimensions from %s\n", value);
    std::exit(kErrorStatus);
  }
  settings->width = width;
  settings->height = height;
  std::printf("Pixel dimensions: %u x %u \n", width, height);
}

void set_device(const char *value, plot_settings *settings) {
  copy_field(settings->device, sizeof settings->device, value);
  if (value[0] != '/') {
    std::printf("Unknown argument %s given for <device>. Exiting...\n", value);
    std::exit(kErrorStatus);
  }
}

// Walks the leading arguments that name existing files; returns the index
// of the first argument that is not one.
int take_input_files(int argc, char **argv, plot_settings *settings) {
  int index = 1;
  int stored = 0;
  for (; index < argc && check_file_exists(argv[index]); ++index, ++stored) {
    if (stored == 0) copy_field(settings->filename0, sizeof settings->filename0, argv[index]);
    if (stored == 1) copy_field(settings->filename1, sizeof settings->filename1, argv[index]);
  }
  if (stored == 0) {
    std::printf("An input file must be the FIRST argument in the command line!");
    std::printf(" Exiting...\n");
    std::exit(kErrorStatus);
  }
  return index;
}

}  // namespace

extern "C" void get_commandline(int argc, char **argv, plot_settings *settings) {
  if (argc < 2) help_and_exit(argv[0]);
  for (int i = 1; i < argc; ++i) {
    if (strings_compare(argv[i], "-h")) help_and_exit(argv[0]);
  }

  bool device_given = false;
  for (int i = take_input_files(argc, argv, settings); i < argc; ++i) {
    const char *option = argv[i];
    if (strings_compare(option, "-g")) {
      if (i + 1 >= argc) {
        std::printf("No argument specified for <device>. Exiting... \n");
        std::exit(kErrorStatus);
      }
      set_device(argv[++i], settings);
      device_given = true;
    } else if (strings_compare(option, "-G")) {
      parse_dimensions(option_value(argc, argv, i++), settings);
    } else if (strings_compare(option, "-zt")) {
      parse_interval(option_value(argc, argv, i++), &settings->tmin, &settings->tmax,
                     "Could not parse zoomed time interval from %s\n",
                     "Final time smaller than inital time! \n");
    } else if (strings_compare(option, "-zf")) {
      parse_interval(option_value(argc, argv, i++), &settings->fmin, &settings->fmax,
                     "Could not parse zoomed freq interval from %s\n",
                     "Upper freq smaller than lower freq! \n");
    } else if (strings_compare(option, "-nolabel")) {
      settings->labels = 0;
      std::printf("Plot mode: thumbnail \n");
    } else if (strings_compare(option, "-nobox")) {
      settings->box = 0;
      std::printf("Plot mode: No box \n");
    } else if (strings_compare(option, "-log")) {
      settings->dolog = 1;
      std::printf("dolog set to %d \n", settings->dolog);
    } else if (strings_compare(option, "-mmm")) {
      settings->mmm = 1;
    } else {
      std::printf("\nArgument for display device should be -g <device> ");
      std::printf(" Exiting... \n\n");
      std::exit(kErrorStatus);
    }
  }
  if (!device_given) copy_field(settings->device, sizeof settings->device, "/png");
}
