#include <cmath>
#include <cstdio>
#include <cstring>

#include "graftel.h"

// Set once the time stamp of the first spectrum of the run has been printed.
extern "C" {
int printed_utc = 0;
}

namespace {

constexpr double kLn10 = 2.302585092994046;

void take_natural_log(float *values, int64_t n) {
  for (int64_t i = 0; i < n; ++i) {
    if (values[i] != 0.0f) values[i] = std::log(values[i]);
  }
}

// Base-10 logarithm of the values above 1; all others become 0.
void take_log10(float *values, int64_t n) {
  for (int64_t i = 0; i < n; ++i) {
    values[i] = values[i] > 1.0f ? static_cast<float>(std::log(static_cast<double>(values[i])) / kLn10)
                                 : 0.0f;
  }
}

void data_plot(const char *name, const float *input, float *output, int64_t n,
               int64_t *output_count, float norm_divisor, int mmm) {
  // "ts" in a directory of the path does not make a time series.
  if (mmm != 0 && std::strstr(file_name_part(name), "ts") != nullptr) {
    do_mmm(input, output, n, output_count);
    return;
  }
  for (int64_t i = 0; i < n; ++i) output[i] = input[i] / norm_divisor;
  *output_count = n;
}

void spectrum_plot(const char *name, float *input, float *output, int64_t n,
                   int64_t *output_count, float tsamp, const char *mode, int dolog) {
  if (!strings_compare(mode, "fft")) {
    std::printf(" To be implemented yet !\n");
    return;
  }
  if (printed_utc == 0) {
    // The file name starts with the UTC time stamp of the data.
    std::fprintf(stderr, "%.19s\t", name);
    printed_utc = 1;
  }
  do_powerspec(input, output, n, output_count, tsamp);
  if (dolog == 1) take_log10(output, *output_count);
}

}  // namespace

extern "C" void work_on_data(const char *name, float *input, float *output, int64_t n,
                             int64_t *output_count, int plotnum, float tsamp,
                             float norm_divisor, const char *mode, int dolog, int mmm) {
  if (dolog == 1) {
    take_natural_log(input, n);
    *output_count = n;
  }
  if (plotnum == 0) {
    data_plot(name, input, output, n, output_count, norm_divisor, mmm);
  } else if (plotnum == 1) {
    spectrum_plot(name, input, output, n, output_count, tsamp, mode, dolog);
  } else {
    std::printf(" Not an allowed value for plotnum=%d \n", plotnum);
  }
}
