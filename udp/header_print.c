/* Diagnostic printout of a decoded header. */
#include <inttypes.h>
#include <stdio.h>

#include "ravix_udp.h"

/* Prints hdr as it stands, so after ravix_decode the nsamp and antenna identifiers shown are the
   caller's earlier values. */
void ravix_print_header(const ravix_header_t* hdr) {
  fprintf(stderr, "nsamp=%u\n", hdr->nsamp);
  fprintf(stderr, "nbit=%u nant=%u nchan=%u nframe=%u\n", hdr->nbit, hdr->nant, hdr->nchan, hdr->nframe);
  fprintf(stderr, "ant_id=%u ant_id2=%u seq=%" PRIu64 "\n", hdr->ant_id, hdr->ant_id2, hdr->seq);
}
