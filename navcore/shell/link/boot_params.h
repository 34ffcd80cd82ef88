// The parts of the chip's boot command that follow from the oscillator and
// the firmware image: the timing parameters, the clock configuration and
// the fragment plan of the code download.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int BOOT_TIMING_WORDS = 14;
constexpr int BOOT_CLOCK_WORDS = 18;
constexpr size_t BOOT_FRAGMENT = 1400;      // code bytes of a full fragment
constexpr size_t BOOT_HALF_FRAGMENT = 700;  // of each half of a halved one
constexpr size_t BOOT_STUFF_LIMIT = 14;     // stuffable bytes that halve a fragment
constexpr int BOOT_PLAN_MAX = 256;

struct boot_timing {
  uint16_t param[BOOT_TIMING_WORDS];
  uint16_t header[2];  // the two timing words of the command's header
};

// Timing parameters for an oscillator of f Hz.
void boot_timing_params(uint32_t f, boot_timing* out);
// The clock-configuration words of the oscillator; all 0 when f matches none
// of the known frequencies within 2 ppm.
void boot_clock_config(uint32_t f, uint16_t out[BOOT_CLOCK_WORDS]);
// Bytes of b[0..n) the chip link stuffs (0xAA and 0xDE).
size_t boot_stuff_count(const uint8_t* b, size_t n);

struct boot_fragment {
  uint32_t offset;  // into the code
  uint16_t size;
  uint8_t half;     // 1: one half of a halved fragment
};

struct boot_plan {
  int count;
  boot_fragment frag[BOOT_PLAN_MAX];
};

// Cuts code[0..n) into fragments of 1400 bytes (the last shorter), a
// fragment with 14 or more stuffable bytes into two halves (the second half
// of a short last fragment holds its rest). The fragment count, or -1 when
// the plan would need BOOT_PLAN_MAX entries or more.
int boot_plan_build(const uint8_t* code, size_t n, boot_plan* plan);
