#include <cpgplot.h>

#include "plotdev.h"

namespace plotdev {

namespace {

struct Colour {
  float r, g, b;
};

// PGPLOT's default colours of indices 0 to 15.
constexpr Colour kDefaultTable[16] = {
    {0.0f, 0.0f, 0.0f},     // 0 black (background)
    {1.0f, 1.0f, 1.0f},     // 1 white (foreground)
    {1.0f, 0.0f, 0.0f},     // 2 red
    {0.0f, 1.0f, 0.0f},     // 3 green
    {0.0f, 0.0f, 1.0f},     // 4 blue
    {0.0f, 1.0f, 1.0f},     // 5 cyan
    {1.0f, 0.0f, 1.0f},     // 6 magenta
    {1.0f, 1.0f, 0.0f},     // 7 yellow
    {1.0f, 0.5f, 0.0f},     // 8 orange
    {0.5f, 1.0f, 0.0f},     // 9 green + yellow
    {0.0f, 1.0f, 0.5f},     // 10 green + cyan
    {0.0f, 0.5f, 1.0f},     // 11 blue + cyan
    {0.5f, 0.0f, 1.0f},     // 12 blue + magenta
    {1.0f, 0.0f, 0.5f},     // 13 red + magenta
    {0.333f, 0.333f, 0.333f},  // 14 dark grey
    {0.667f, 0.667f, 0.667f},  // 15 light grey
};

}  // namespace

void install_default_colours() {
  for (int ci = 0; ci < 16; ++ci) cpgscr(ci, kDefaultTable[ci].r, kDefaultTable[ci].g, kDefaultTable[ci].b);
}

void use_white_background() {
  cpgscr(0, 1.0f, 1.0f, 1.0f);
  cpgscr(1, 0.0f, 0.0f, 0.0f);
}

}  // namespace plotdev
