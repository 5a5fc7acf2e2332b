/*
 * Prints the usage text to standard output and returns; get_commandline then exits with status
 * 255, both for an empty command line and for -h at any position.
 */
#include <cstdio>

#include "graftel.h"

namespace {
// Shown with one decimal, so 3.14 would print as 3.1.
constexpr double kVersion = 3.0;
// Feeds the help text only: get_commandline copies its own "/png" literal when -g is absent, so
// change both together.
constexpr const char *kDefaultDevice = "/png";
}  // namespace

extern "C" void display_help(const char *program_name) {
  std::printf("\n");
  std::printf("PROGRAM \"%s\" is a part of KOTRMON version: %.1f \n", program_name, kVersion);
  std::printf("It produces various plots to monitor KOTR activity\n");
  std::printf("\n");
  std::printf("Usage: graftel [filename0] [filename1] {-h, -g, -zf, -zf, -G ...}\n");
  std::printf("\n");
  std::printf("filename0     -  data file [bandpass/time series] for polarisation 0\n");
  std::printf("filename1     -  data file [bandpass/time series] for polarisation 1\n");
  std::printf("-h            -  print this help page\n");
  // The parser takes any one character as separator: 10-100 gives 10, '-', 100, and the first
  // bound must be smaller.
  std::printf("-zf <NNN-MMM> -  zoom on NNN-MMM Hz interval (eg: -zf 10-100)\n");
  std::printf("-zt <PP-QQ>   -  zoom on PP-QQ sec interval (eg: -zt 1.5-5.5)\n");
  std::printf("-G <AAAxBBB>  -  display resolution for plot (eg: -G 240x200)\n");
  std::printf("-nolabel      -  omit plot labels and title \n");
  std::printf("-nobox        -  omit plot box \n");
  std::printf("-log          -  plot bandpass on log scale \n");
  std::printf("-mmm          -  plot time series min, mean, and max \n");
  std::printf("-g <device>   -  display device for plot e.g. /xs  (def=%s)\n", kDefaultDevice);
  std::printf("\n");
}
