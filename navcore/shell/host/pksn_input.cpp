// Command input in its first form: the blocks are taken and dropped until the
// sentence assembler is in place.
#include "shell/host/pksn_input.h"

int pksn_input(const uint8_t* bytes, size_t count) {
  (void)bytes;
  (void)count;
  return 0;
}
