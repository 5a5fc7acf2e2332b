/* The module as a plain C program sees it: the header compiles as C and
 * every function links under its unmangled name. */
#include <stdlib.h>

#include "ravix_udp.h"

int udp_c_caller_round_trip(void) {
  ravix_header_t h = {0};
  h.nbit = 8;
  h.nant = 2;
  h.nchan = 1;
  h.nframe = 16;
  h.nsamp = 4096;
  h.seq = 1000;
  uint8_t buf[RAVIX_HEADER_BYTES];
  ravix_encode_v1(buf, &h);
  ravix_header_t back = {0};
  ravix_decode_v2(buf, &back);
  ravix_sock_t* sock = ravix_init_sock();
  const int ok = back.nsamp == 4096 && back.seq == 1000 && sock->bufsz == RAVIX_SOCK_BUFSZ &&
                 ravix_get_new_ant_index((int32_t)ravix_get_new_ant_number(7)) == 7;
  ravix_free_sock(sock);
  free(sock);
  return ok;
}
