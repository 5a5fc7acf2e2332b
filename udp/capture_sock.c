/* Life cycle of the capture-buffer record. */
#include <stdlib.h>
#include <unistd.h>

/* Running out of memory must stop the process in every build type, release
 * builds included, rather than hand back a record with a null buffer. */
#undef NDEBUG
#include <assert.h>

#include "ravix_udp.h"

/* Receive-state values of a fresh or reset record. */
static void clear_receive_state(ravix_sock_t* b) {
  b->status = 0;
  b->count = 0;
  b->mark = -1;
  b->count2 = 0;
}

ravix_sock_t* ravix_init_sock(void) {
  /* The null pointer is spelled out so that the failure report reads the
   * same with every C library's definition of NULL. */
  ravix_sock_t* b = malloc(sizeof *b);
  assert(b != ((void *)0));
  b->bufsz = RAVIX_SOCK_BUFSZ;
  b->buf = malloc(b->bufsz);
  assert(b->buf != ((void *)0));
  b->fd = 0;
  clear_receive_state(b);
  return b;
}

void ravix_reset_sock(ravix_sock_t* b) { clear_receive_state(b); }

void ravix_free_sock(ravix_sock_t* b) {
  /* Descriptor 0 means "none"; a failed close leaves nothing to recover. */
  if (b->fd != 0) close(b->fd);
  b->fd = 0;
  b->bufsz = 0;
  b->status = 0;
  free(b->buf);
  b->buf = NULL;
  b->mark = 0;
  b->count2 = 0;
}
