/*
 * Decodes a PNG file into packed RGB rows with libpng's simplified API.
 */
#include "png_reader.h"

#include <png.h>

#include <cstring>

bool read_png(const std::string &path, PngImage &image) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
  // Set between the two calls, so that libpng converts other stored formats to RGB.
  png.format = PNG_FORMAT_RGB;
  image.width = png.width;
  image.height = png.height;
  image.rgb.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr)) {
    png_image_free(&png);
    return false;
  }
  return true;
}
