/* graftel: monitoring plot tool for bandpass and time-series monitor files.
 * Settings record, unit codes and the declarations of every module. The
 * modules have C linkage so that plain C programs can call them. */
#ifndef GRAFTEL_H
#define GRAFTEL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Room for a path or device specification, terminator included. Longer
 * command-line values are rejected by the parser rather than cut. */
#define GRAFTEL_PATH_SIZE 4096
#define GRAFTEL_DEVICE_SIZE 256

typedef struct plot_settings {
  char filename0[GRAFTEL_PATH_SIZE]; /* data file, polarisation 0 */
  char filename1[GRAFTEL_PATH_SIZE]; /* data file, polarisation 1 ("" if none) */
  char device[GRAFTEL_DEVICE_SIZE];  /* PGPLOT device specification */
  float tmin, tmax;                  /* zoomed time interval, s */
  float fmin, fmax;                  /* zoomed frequency interval, Hz */
  int dolog;                         /* 1: logarithmic scale */
  int labels;                        /* 0: no labels or title (thumbnail) */
  int box;                           /* 0: no plot box */
  int mmm;                           /* 1: time series as min/mean/max */
  uint32_t width, height;            /* plot size in pixels, 0 = default */
} plot_settings;

/* Unit codes of cpgqvsz and the PGPLOT size queries. */
enum {
  Viewport = 5,
  World = 4,
  Pixels = 3,
  Millimetres = 2,
  Inches = 1,
  Device = 0
};

/* Command line and help. */
void get_commandline(int argc, char **argv, plot_settings *settings);
void display_help(const char *program_name);
int strings_compare(const char *first, const char *second);
int check_file_exists(const char *path);

/* Input, array shape, output names and x axis. */
int is_bandpass_name(const char *name);
int is_timeseries_name(const char *name);
/* What follows the last "/" of a path: the file name, without directories. */
const char *file_name_part(const char *path);
uint64_t transform_length(int64_t n);
void read_stream(int max_values, const char *path, float *dest, uint64_t *nread);
void set_array_dim(int64_t nread, int first_length, int *dim1, int *dim2);
void create_outputname(const char *input_name, const char *device, char *dest,
                       int plotnum, const char *suffix);
/* Non-zero when the plot file of plot_name (a result of create_outputname
 * for this device) is the existing file at path, as when an input is named
 * like its own plot: drawing would write over the data. */
int plot_overwrites(const char *plot_name, const char *device, const char *path);
void create_xaxis(const char *name, int plotnum, int64_t n, int64_t m,
                  int64_t *first, int64_t *end, float tmin, float tmax,
                  float fmin, float fmax, float freq0, float freq_step,
                  float tsamp, int nchan, float *x);

/* Analysis. */
extern int printed_utc;
void work_on_data(const char *name, float *input, float *output, int64_t n,
                  int64_t *output_count, int plotnum, float tsamp,
                  float norm_divisor, const char *mode, int dolog, int mmm);
void do_powerspec(float *series, float *spectrum, int64_t n, int64_t *nbins,
                  float tsamp);
void realft(float *data, uint64_t n, int direction);
void four1(float *data, uint64_t nn, int direction);
void whiten(float *x, int64_t m, int64_t segments);
float selectmed(uint64_t k, uint64_t count, float *arr);
void do_mmm(const float *series, float *output, int64_t n, int64_t *nblocks);
void compute_extremes(const float *a, int64_t end, int64_t first, float *max,
                      float *min);

/* Plotting. The plot functions show the title literally (it holds a file
 * name) and return 0 when the plot was written whole, -2 when the device
 * could not be opened at that size and -3 when its file was not written
 * whole; the reason is printed on standard output. */
int plot_stream_1D(const float *x, const float *y0, const float *y1,
                   int64_t first, int64_t end, const char *device,
                   const char *xlabel, const char *ylabel, const char *title,
                   int labels, int box, int mmm, unsigned int width,
                   unsigned int height);
void plotdat(const float *x, const float *y, int64_t npoints, int mmm);
int plot_stream_2D(float *array, int nx, int ny, int overlay,
                   const char *device, const char *xlabel, float norm_divisor,
                   const char *ylabel, const char *title);
void compute_margin(int64_t npoints, float *margin, float max, float min);
void get_scale(int from_units, int to_units, float *xfactor, float *yfactor);

#ifdef __cplusplus
}
#endif

#endif
