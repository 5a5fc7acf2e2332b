/* Recording formats: readers of DADA, GUPPI raw and headerless voltage
 * recordings that yield TFS frames of complex 8-bit samples (real byte
 * first) with the observation's metadata, and writers of SIGPROC filterbank
 * files (detected power) and DADA files (complex voltages).
 *
 * Every function that can fail takes a caller-owned buffer of
 * RAVIX_FORMAT_ERROR_BYTES characters and leaves there a one-line message
 * that names the file and, for a header, the field at fault. */
#ifndef RAVIX_FORMATS_H
#define RAVIX_FORMATS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RAVIX_FORMAT_ERROR_BYTES 512
#define RAVIX_SOURCE_BYTES 64

typedef enum {
  RAVIX_FORMAT_RAW = 0,   /* headerless TFS complex 8-bit, shape given by the caller */
  RAVIX_FORMAT_DADA = 1,  /* ASCII header of HDR_SIZE bytes, then the data */
  RAVIX_FORMAT_GUPPI = 2, /* blocks of 80-character header cards, each followed by its data */
  RAVIX_FORMAT_VDIF = 3   /* frames of one thread each, 32- or 16-byte header before the payload */
} ravix_format_kind_t;

/* What a recording holds. Frequencies in MHz, times in seconds. */
typedef struct {
  int32_t kind;                    /* ravix_format_kind_t */
  uint32_t nchan;                  /* channels per frame */
  uint32_t nsig;                   /* signals per channel (polarisations x antennas) */
  uint32_t nbit;                   /* bits per real or imaginary value in the file */
  double freq_mhz;                 /* centre frequency of the recorded band */
  double chan_bw_mhz;              /* channel bandwidth; negative for a lower sideband */
  double tsamp_s;                  /* time between frames */
  double mjd_start;                /* MJD (UTC) of the first frame of the file; 0 if unknown */
  char source[RAVIX_SOURCE_BYTES]; /* source name, NUL-terminated; empty if unknown */
  uint64_t nsamp;                  /* frames (time samples) in the file */
  uint64_t missing;                /* VDIF frames invalid or absent, read as zeros */
  uint32_t real_input;             /* 1 when real samples were turned into complex channels */
} ravix_recording_info_t;

/* How to open a recording; all zero gives the defaults. */
typedef struct {
  uint32_t raw_nchan;     /* with raw_nsig: read a headerless file of this shape */
  uint32_t raw_nsig;
  double sample_rate_hz;  /* VDIF whose headers carry no sample rate (EDV 0) */
  uint32_t real_nchan;    /* channels made from each real-sampled channel; 0: 32 */
} ravix_open_options_t;

typedef struct ravix_recording ravix_recording_t;

/* Opens a recording. Without a raw shape in options (or with options NULL)
 * the format comes from the file's header (DADA, GUPPI or VDIF) and a file
 * with none of them is refused; with a raw shape the file is read as
 * headerless TFS data of that shape. Returns NULL after writing the reason
 * to error. */
ravix_recording_t* ravix_recording_open(const char* path, const ravix_open_options_t* options, char* error);

const ravix_recording_info_t* ravix_recording_info(const ravix_recording_t* rec);

/* Reads up to nframes frames from the current position into tfs
 * (nframes x nchan x nsig x 2 bytes). Returns the number of frames read,
 * 0 at the end of the recording, -1 after writing the reason to error. */
int64_t ravix_recording_read(ravix_recording_t* rec, int8_t* tfs, uint64_t nframes, char* error);

/* Moves the position to frame `frame` (at most nsamp). Returns 0, or -1
 * after writing the reason to error. */
int ravix_recording_seek(ravix_recording_t* rec, uint64_t frame, char* error);

void ravix_recording_close(ravix_recording_t* rec);

/* Header of a SIGPROC filterbank file of 32-bit floats. */
typedef struct {
  char source_name[RAVIX_SOURCE_BYTES];
  int32_t telescope_id;
  int32_t machine_id;
  double src_raj;  /* hhmmss.s */
  double src_dej;  /* ddmmss.s */
  double tstart;   /* MJD of the first spectrum */
  double tsamp;    /* seconds between spectra */
  double fch1;     /* MHz, centre of the first channel in the file */
  double foff;     /* MHz, channel step; negative when frequency falls */
  int32_t nchans;
  int32_t nifs;
  int32_t nbeams;
  int32_t ibeam;
} ravix_fil_header_t;

/* The header's bytes, HEADER_START to HEADER_END. Returns their number;
 * when it is larger than cap nothing beyond cap is written. */
size_t ravix_fil_header_encode(const ravix_fil_header_t* hdr, uint8_t* out, size_t cap);

/* The ASCII DADA header (RAVIX_DADA_HEADER_BYTES bytes, NUL padded) that
 * describes info->nsamp frames of complex 8-bit data with info's metadata.
 * Returns 0, or -1 when the text does not fit. */
#define RAVIX_DADA_HEADER_BYTES 4096
int ravix_dada_header_encode(const ravix_recording_info_t* info, char* out);

/* Writes a file: creates (truncates) path and writes its header. Returns the
 * open descriptor or -1 after writing the reason to error. */
int ravix_fil_create(const char* path, const ravix_fil_header_t* hdr, char* error);
int ravix_dada_create(const char* path, const ravix_recording_info_t* info, char* error);

/* Appends nframes TFS frames to a DADA file made by ravix_dada_create,
 * in DADA's order of a sample: signal (polarisation) slower than channel. */
int ravix_dada_write(int fd, const int8_t* tfs, uint64_t nframes, uint32_t nchan, uint32_t nsig, const char* path,
                     char* error);

/* Writes all bytes to fd; a short or failed write is an error naming path.
 * Returns 0 or -1. */
int ravix_write_all(int fd, const void* data, size_t bytes, const char* path, char* error);

/* Closes fd, reporting a failed close (data not written) as an error. */
int ravix_file_close(int fd, const char* path, char* error);

#ifdef __cplusplus
}
#endif

#endif
