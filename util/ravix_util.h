/* Voltage diagnostics: host-side operations on raw 8-bit complex voltage
 * frames in TFS order (time slowest, then channel, then antenna) and the
 * PGPLOT plots drawn from their results. Callable from C. */
#ifndef RAVIX_UTIL_H
#define RAVIX_UTIL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Parameters shared by the frame operations and the plots. Every field is
 * 32 bits wide; the caller allocates and fills the record. */
typedef struct {
  uint32_t nchan;      /* channels per frame */
  uint32_t nant;       /* antennas per frame */
  uint32_t ndim;       /* values per complex sample (2) */
  uint32_t nbin;       /* histogram bins for each of the real and imaginary part */
  int32_t chan_start;  /* first channel the histogram counts; -1 for all */
  uint32_t chan_end;   /* last channel the histogram counts (inclusive) */
  uint32_t ant;        /* antenna selected by the single-antenna operations */
  int32_t caller_data; /* not read here; belongs to the calling programs */
  int32_t module_id;   /* module number printed in plot titles */
  int32_t plot_log;    /* draw log10 of bandpass, waterfall and SNR values */
  int32_t plain;       /* fill the view surface, no labels or titles */
  int32_t locked;      /* zero draws the "No Lock" marker */
  int32_t lock_stable; /* zero draws the "Unstable Lock" marker */
  int32_t zap_dc;      /* zero, replace or leave out channel 0 */
  float ymin;          /* written by the vertical bandpass; a switch for the time series */
  float ymax;          /* written by the vertical bandpass; a switch for the time series */
} ravix_util_t;

/* Frame operations. Byte counts cover whole time samples only; trailing
 * bytes that do not make one are neither read nor written. */
int ravix_channelise_frame(int8_t *buffer, uint64_t bytes, unsigned nant, unsigned npt);
int ravix_print_pfbframe(const int8_t *buffer, int64_t bytes, const ravix_util_t *ctx);
void ravix_sqld_pfbframe(float *power, const int8_t *frame, const ravix_util_t *ctx, int accumulate);
void ravix_zap_channel(int8_t *buffer, int64_t bytes, unsigned first, unsigned last,
                       const ravix_util_t *ctx);
void ravix_form_histogram(unsigned *hist, const int8_t *buffer, int64_t bytes,
                          const ravix_util_t *ctx);
void ravix_extract_channel(float *out, const int8_t *buffer, int64_t bytes, int channel, int antenna,
                           unsigned nchan, unsigned nant);
void ravix_transpose(float *out, const float *in, unsigned nsamp, const ravix_util_t *ctx);
void ravix_zero_float(float *array, unsigned n);
void ravix_zero_uint(unsigned *array, unsigned n);

/* Debug output of raw bytes: a dump to "packet.raw" and a printout on
 * standard error. */
void dump_packet(const char *bytes, unsigned length);
void print_packet(const char *bytes, unsigned length);

/* Writes the eight bits of the byte value, most significant first, as the
 * characters 0 and 1 with a terminating NUL into bstring (16 bytes). */
void char_to_bstring(char *bstring, int value);

/* Plot device helpers; a PGPLOT device must be open. */
void get_scale(int from_units, int to_units, float *width_factor, float *height_factor);
void set_resolution(int width, int height);
void set_white_on_black(void);

/* Plots on the current PGPLOT device. Each rewrites its input array in place
 * (log10 values, replaced channel 0). */
void ravix_plot_time_series(const float *series, int channel, unsigned nsamp,
                            const ravix_util_t *ctx);
void ravix_plot_histogram(const unsigned *hist, const ravix_util_t *ctx);
void ravix_plot_bandpass(float *power, const ravix_util_t *ctx);
void ravix_plot_bandpass_vertical(float *power, ravix_util_t *ctx);
void ravix_plot_waterfall_vertical(float *power, unsigned nsamp, const ravix_util_t *ctx);
void ravix_plot_delay_snrs(float *ratios, const ravix_util_t *ctx);
void ravix_plot_waterfall(float *power, unsigned nsamp, const ravix_util_t *ctx);

/* Physical axes of the plots above. Channel c spans the frequencies from
 * freq_edge_mhz + c * chan_bw_mhz to freq_edge_mhz + (c + 1) * chan_bw_mhz
 * (chan_bw_mhz negative for a lower sideband); time sample t is
 * t * tsamp_s seconds after the first, which lies time0_s seconds into the
 * recording. A step of 0 keeps the channel or sample numbers. */
typedef struct {
  double freq_edge_mhz;
  double chan_bw_mhz;
  double time0_s;
  double tsamp_s;
} ravix_plot_axes_t;

/* The plots above drawn against the axes' frequencies and times. */
void ravix_plot_time_series_axes(const float *series, int channel, unsigned nsamp, const ravix_util_t *ctx,
                                 const ravix_plot_axes_t *axes);
void ravix_plot_bandpass_axes(float *power, const ravix_util_t *ctx, const ravix_plot_axes_t *axes);
void ravix_plot_waterfall_vertical_axes(float *power, unsigned nsamp, const ravix_util_t *ctx,
                                        const ravix_plot_axes_t *axes);
void ravix_plot_waterfall_axes(float *power, unsigned nsamp, const ravix_util_t *ctx,
                               const ravix_plot_axes_t *axes);

#ifdef __cplusplus
}
#endif

#endif
