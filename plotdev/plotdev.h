// The one place where the programs open and close a plot device: one page
// at a checked pixel size with PGPLOT's default colours, and after closing,
// a check that the file was written whole. The cpg* and giza_* calls are
// resolved by whoever links this library (the plotting library, or a test
// stand-in that records them).
#ifndef RAVIX_PLOTDEV_H
#define RAVIX_PLOTDEV_H

#include <string>
#include <string_view>

namespace plotdev {

// Longest side of a plot in pixels. A PNG page is held in memory at four
// bytes a pixel, so this bounds a page at 256 MiB.
inline constexpr unsigned kMaxSide = 8192;

enum class Background {
  black,  // PGPLOT's default: white drawing on black
  white,  // black drawing on white
};

struct PlotRequest {
  std::string spec;                // "file/type" as PGPLOT takes it, e.g. "out.png/png"
  unsigned width = 0, height = 0;  // pixels; either 0 keeps the device's default size
  Background background = Background::black;
};

struct Device {
  std::string file;  // the file the device writes; empty for screens and the null device
  std::string type;  // device type in lower case, without the '/'
};

// "" when a plot of width x height pixels can be drawn, else why not.
std::string size_problem(unsigned width, unsigned height);

// The device of a "file/type" specification and the name of the file it
// writes (the plotting library appends the type's extension when the name
// lacks it). False with a reason for a type that is not known.
bool parse_device(const std::string &spec, Device &device, std::string &error);

// Opens the device with its one page ready to draw on, at the requested
// size: a name that cannot be written, a size that cannot be drawn and a
// device that does not open are refused here, with the reason in error.
// Do not resize the page afterwards (cpgpap): the library then starts a new
// page, and page devices write the first one blank.
bool open_plot(const PlotRequest &request, Device &device, std::string &error);

// Closes the device, which writes its file, and checks that the file is
// there and complete; an incomplete file is removed.
bool close_plot(const Device &device, std::string &error);

// "" when path holds a whole file of the device type (ends as that format
// ends), else what is wrong with it.
std::string file_problem(const std::string &path, const std::string &type);

// Sets colour indices 0 to 15 to PGPLOT's default table.
void install_default_colours();

// Swaps colour indices 0 and 1: black drawing on a white background.
void use_white_background();

// Text shown as it is written: the plotting library reads _ ^ { } as
// TeX-like markup and \ as PGPLOT's escape, so each is escaped. For text
// from outside, such as file names in titles.
std::string literal_text(std::string_view text);

}  // namespace plotdev

#endif
