// Fuzz target: arbitrary bytes as a command-port stream (assembler, checksum
// check, field parser, command table), and each line of them, scrambled as
// the SUPL peer sends it, as a SUPL text. The engine queue is kept full, so
// nothing is carried out and no command waits for the chip.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/navcore/engine_queue_full.h"
#include "shell/host/pksn_input.h"
#include "shell/host/supl_text.h"
#include "shell/os/queue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_fill_engine_queue();
  pksn_input_reset();
  pksn_input(data, size);
  size_t start = 0;
  for (size_t i = 0; i <= size; ++i) {
    if (i < size && data[i] != '\n') continue;
    std::vector<uint8_t> text(data + start, data + i);
    supl_text_scramble(text.data(), text.data(), text.size());
    const int rc = pksn_supl_input(text.data(), text.size());
    if (rc != 0 && rc != -1) __builtin_trap();
    start = i + 1;
  }
  return 0;
}
