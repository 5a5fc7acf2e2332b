/* Antenna numbering: the pair rule and the 16-entry renumbering table. */
#include "ravix_udp.h"

/* Number bits 0-3 are index bits 3, 0, 2 and 1. */
uint32_t ravix_new_ant_mapping[16] = {0, 2, 8, 10, 4, 6, 12, 14, 1, 3, 9, 11, 5, 7, 13, 15};

uint32_t ravix_get_ant_number(uint32_t a, uint32_t b) { return 2u * a + b; }

uint32_t ravix_get_new_ant_number(uint32_t index) { return ravix_new_ant_mapping[index]; }

uint32_t ravix_get_new_ant_index(int32_t number) {
  uint32_t index = 0;
  for (uint32_t i = 0; i < 16; ++i)
    if (ravix_new_ant_mapping[i] == (uint32_t)number) index = i;
  return index;
}
