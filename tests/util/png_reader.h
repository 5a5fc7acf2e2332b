// Minimal reader of PNG files as 8-bit RGB pixels, for checking rendered plots.
#ifndef RAVIX_TESTS_UTIL_PNG_READER_H
#define RAVIX_TESTS_UTIL_PNG_READER_H

#include <cstdint>
#include <string>
#include <vector>

struct Rgb {
  uint8_t r, g, b;
};

struct PngImage {
  unsigned width = 0, height = 0;
  std::vector<uint8_t> rgb;  // rows from the top, three bytes a pixel

  Rgb at(unsigned x, unsigned y) const {
    const uint8_t *p = &rgb[3 * (size_t{y} * width + x)];
    return {p[0], p[1], p[2]};
  }
};

// Reads path into image; returns false when it is missing or not a PNG.
bool read_png(const std::string &path, PngImage &image);

// Pixel colour classes of the plots on a white background; colour index 2
// is red and 3 a sea green, each also blended with white at edges.
inline bool is_red(Rgb c) { return c.r > 200 && c.g < 120 && c.b < 120; }
inline bool is_green(Rgb c) { return c.g > c.r + 40 && c.g > c.b + 20; }
inline bool is_white(Rgb c) { return c.r > 245 && c.g > 245 && c.b > 245; }
inline bool is_dark(Rgb c) { return c.r < 60 && c.g < 60 && c.b < 60; }
// Black lines one pixel wide come out grey where they straddle two rows.
inline bool is_grey_ink(Rgb c) { return c.r < 160 && c.r == c.g && c.g == c.b; }

// Number of pixels in the rectangle [x0, x1) x [y0, y1) that satisfy test.
template <typename Test>
unsigned count_pixels(const PngImage &image, unsigned x0, unsigned y0, unsigned x1, unsigned y1, Test test) {
  unsigned n = 0;
  for (unsigned y = y0; y < y1; ++y)
    for (unsigned x = x0; x < x1; ++x) n += test(image.at(x, y)) ? 1 : 0;
  return n;
}

#endif
