/* Single-bit extraction from a 16-bit word. */
#include "ravix_udp.h"

int ravix_get_bit_from_16(uint16_t value, int bit) {
  /* Bits beyond the word are 0; checking the range also keeps the shift
   * below the width of int for any bit number. */
  if (bit < 0 || bit > 15) return 0;
  return (value >> bit) & 1;
}
