/* A small acquisition-style C program that uses every module through the
 * installed headers and libraries: header codec, beamformer transpose and
 * calibration conversion (on the host execution layer), frame diagnostics. */
#include <stdio.h>
#include <string.h>

#include "ravix_calib_cuda.h"
#include "ravix_cuda.h"
#include "ravix_udp.h"
#include "ravix_util.h"

static int check_transpose(void) {
  enum { nchan = 2, nant = 1, ndat = 32, n = nchan * nant * ndat };
  unsigned short host_in[n], host_out[n];
  for (int i = 0; i < n; ++i) host_in[i] = (unsigned short)i;
  void *in = NULL, *out = NULL;
  cudaMalloc(&in, sizeof host_in);
  cudaMalloc(&out, sizeof host_out);
  cudaMemcpy(in, host_in, sizeof host_in, cudaMemcpyHostToDevice);
  int status = ravix_input_transpose_TFS_to_FST(NULL, in, out, sizeof host_in, nchan, nant);
  cudaMemcpy(host_out, out, sizeof host_out, cudaMemcpyDeviceToHost);
  cudaFree(in);
  cudaFree(out);
  int ok = status == 0;
  for (int f = 0; f < nchan; ++f)
    for (int t = 0; t < ndat; ++t) ok = ok && host_out[f * ndat + t] == host_in[t * nchan + f];
  printf("transposed %d samples: %s\n", n, ok ? "ok" : "WRONG");
  return ok;
}

static void convert_bytes(void) {
  const signed char host_in[4] = {1, -2, 3, -4};
  float host_out[4];
  void *in = NULL, *out = NULL;
  cudaMalloc(&in, sizeof host_in);
  cudaMalloc(&out, sizeof host_out);
  cudaMemcpy(in, host_in, sizeof host_in, cudaMemcpyHostToDevice);
  ravix_byte_to_float(in, out, 4, NULL);
  cudaMemcpy(host_out, out, sizeof host_out, cudaMemcpyDeviceToHost);
  cudaFree(in);
  cudaFree(out);
  printf("converted 4 bytes: %g %g %g %g\n", host_out[0], host_out[1], host_out[2], host_out[3]);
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

  int ok = check_transpose();
  convert_bytes();
  return ok ? 0 : 1;
}
