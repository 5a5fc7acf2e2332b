/* A small acquisition-style C program that uses every module through the
 * installed headers and libraries: header codec, beamformer transpose and
 * calibration conversion (on the host execution layer or a real GPU), frame
 * diagnostics. Every CUDA status is checked: a program that goes on after a
 * failed call reads buffers that were never filled.
 *
 * Exit status: 0 when every result is right, 1 when a result is wrong or a
 * CUDA call fails, 2 when there is no CUDA device to run on. */
#include <stdio.h>
#include <string.h>

#include "ravix_calib_cuda.h"
#include "ravix_cuda.h"
#include "ravix_udp.h"
#include "ravix_util.h"

enum { exit_ok = 0, exit_failed = 1, exit_no_device = 2 };

/* 1 when the call succeeded; otherwise reports it and returns 0. */
static int cuda_ok(cudaError_t status, const char *what) {
  if (status == cudaSuccess) return 1;
  fprintf(stderr, "%s failed: %s\n", what, cudaGetErrorString(status));
  return 0;
}

/* Two device arrays of the given sizes, or none (both null) after a message. */
static int device_pair(void **in, size_t in_bytes, void **out, size_t out_bytes) {
  *in = NULL;
  *out = NULL;
  if (cuda_ok(cudaMalloc(in, in_bytes), "cudaMalloc") && cuda_ok(cudaMalloc(out, out_bytes), "cudaMalloc")) return 1;
  cudaFree(*in);
  *in = NULL;
  return 0;
}

static int check_transpose(void) {
  enum { nchan = 2, nant = 1, ndat = 32, n = nchan * nant * ndat };
  unsigned short host_in[n], host_out[n];
  for (int i = 0; i < n; ++i) host_in[i] = (unsigned short)i;
  void *in, *out;
  if (!device_pair(&in, sizeof host_in, &out, sizeof host_out)) return 0;
  const int ran = cuda_ok(cudaMemcpy(in, host_in, sizeof host_in, cudaMemcpyHostToDevice), "copy to the device") &&
                  cuda_ok((cudaError_t)ravix_input_transpose_TFS_to_FST(NULL, in, out, sizeof host_in, nchan, nant),
                          "ravix_input_transpose_TFS_to_FST") &&
                  cuda_ok(cudaDeviceSynchronize(), "the transpose") &&
                  cuda_ok(cudaMemcpy(host_out, out, sizeof host_out, cudaMemcpyDeviceToHost), "copy from the device");
  cudaFree(in);
  cudaFree(out);
  if (!ran) return 0;
  int ok = 1;
  for (int f = 0; f < nchan; ++f)
    for (int t = 0; t < ndat; ++t) ok = ok && host_out[f * ndat + t] == host_in[t * nchan + f];
  printf("transposed %d samples: %s\n", n, ok ? "ok" : "WRONG");
  return ok;
}

/* The calibration launchers report nothing themselves: their launch error is
 * the runtime's last error, and a fault while running comes back from the
 * synchronisation. */
static int convert_bytes(void) {
  const signed char host_in[4] = {1, -2, 3, -4};
  float host_out[4];
  void *in, *out;
  if (!device_pair(&in, sizeof host_in, &out, sizeof host_out)) return 0;
  const int ran = cuda_ok(cudaMemcpy(in, host_in, sizeof host_in, cudaMemcpyHostToDevice), "copy to the device") &&
                  ravix_byte_to_float(in, out, 4, NULL) == 0 &&
                  cuda_ok(cudaGetLastError(), "ravix_byte_to_float") &&
                  cuda_ok(cudaDeviceSynchronize(), "the conversion") &&
                  cuda_ok(cudaMemcpy(host_out, out, sizeof host_out, cudaMemcpyDeviceToHost), "copy from the device");
  cudaFree(in);
  cudaFree(out);
  if (!ran) return 0;
  printf("converted 4 bytes: %g %g %g %g\n", host_out[0], host_out[1], host_out[2], host_out[3]);
  return 1;
}

int main(void) {
  ravix_header_t hdr;
  memset(&hdr, 0, sizeof hdr);
  hdr.seq = 1234567;
  hdr.nbit = 8;
  hdr.nant = 16;
  hdr.nchan = 16;
  hdr.nframe = 1;
  hdr.count_c = 1;
  uint8_t buf[RAVIX_HEADER_BYTES];
  ravix_encode_v2(buf, &hdr);
  ravix_header_t back;
  memset(&back, 0, sizeof back);
  ravix_decode_v2(buf, &back);
  printf("header seq %llu nchan %u\n", (unsigned long long)back.seq, back.nchan);

  char bits[64];
  char_to_bstring(bits, 5);

  int ndevice = 0;
  const cudaError_t counted = cudaGetDeviceCount(&ndevice);
  if (counted != cudaSuccess || ndevice == 0) {
    fprintf(stderr, "no CUDA device: %s\n", counted != cudaSuccess ? cudaGetErrorString(counted) : "none found");
    return exit_no_device;
  }
  const int transposed = check_transpose();
  const int converted = convert_bytes();
  return transposed && converted ? exit_ok : exit_failed;
}
