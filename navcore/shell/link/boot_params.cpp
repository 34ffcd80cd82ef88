/*
 * Derives the oscillator-dependent words of the boot command and cuts the firmware code into
 * download fragments. Timing words come from formulas and a small table of known frequencies,
 * clock words from one fixed row. The fragment plan counts stuffable bytes to decide which
 * fragments to halve. No function keeps state; results go into the caller's storage.
 */
#include "shell/link/boot_params.h"

#include <cmath>
#include <cstring>

namespace {

// Halves round up. x must not be negative; a result above 65535 keeps its low 16 bits.
uint16_t round16(double x) { return static_cast<uint16_t>(static_cast<uint32_t>(std::floor(x + 0.5))); }

void split(uint32_t v, uint16_t* hi, uint16_t* lo) {
  *hi = static_cast<uint16_t>(v >> 16);
  *lo = static_cast<uint16_t>(v);
}

uint32_t round32(double x) { return static_cast<uint32_t>(std::floor(x + 0.5)); }

// The two exact frequencies come first: 16368000 would otherwise get 100, and 26000000 lies in no
// band. Outside 12 to 40 MHz the class is 0, which also makes timing word 3 zero.
uint16_t frequency_class(uint32_t f) {
  if (f == 16368000) return 84;
  if (f == 26000000) return 157;
  if (f >= 12000000 && f < 19000000) return 100;
  if (f >= 19000000 && f < 26000000) return 150;
  if (f > 26000000 && f < 33000000) return 200;
  if (f >= 33000000 && f <= 40000000) return 250;
  return 0;
}

// Words 5 and 6 at the known frequencies, by rising frequency; between them
// the words follow the frequency linearly, beyond them in proportion to it.
struct KnownPair {
  uint32_t f;
  uint16_t a, b;
};
constexpr KnownPair kKnown[] = {
    {12000000, 97, 84}, {16368000, 138, 121}, {19200000, 151, 131}, {26000000, 220, 193}, {40000000, 307, 265}};

void words_5_6(uint32_t f, uint16_t* a, uint16_t* b) {
  constexpr int n = sizeof(kKnown) / sizeof(kKnown[0]);
  for (const KnownPair& k : kKnown)
    if (k.f == f) {
      *a = k.a;
      *b = k.b;
      return;
    }
  if (f < kKnown[0].f || f > kKnown[n - 1].f) {
    const KnownPair& k = f < kKnown[0].f ? kKnown[0] : kKnown[n - 1];
    // At 48 MHz the scale is 48 / 40 = 1.2, so the last pair 307, 265 becomes 368, 318.
    const double s = static_cast<double>(f) / k.f;
    *a = round16(k.a * s);
    *b = round16(k.b * s);
    return;
  }
  for (int i = 0; i + 1 < n; ++i)
    if (f < kKnown[i + 1].f) {
      // The first entry above f closes the interval, so the table must stay sorted. 22600000 lies
      // halfway between 19200000 and 26000000: t is 0.5 and the words are 186 (from 185.5) and
      // 162.
      const double t = static_cast<double>(f - kKnown[i].f) / (kKnown[i + 1].f - kKnown[i].f);
      *a = round16(kKnown[i].a + t * (kKnown[i + 1].a - kKnown[i].a));
      *b = round16(kKnown[i].b + t * (kKnown[i + 1].b - kKnown[i].b));
      return;
    }
}

constexpr uint16_t kClockRow[BOOT_CLOCK_WORDS] = {0x28, 0xFF, 0x80, 0x47, 0x64, 0x50, 0xD8, 0x50, 0xBB,
                                                  3,    0x3C, 0x6F, 0x89, 0x88, 2,    0xFB, 1,    0};
constexpr uint32_t kClockFrequencies[] = {12000000, 16000000, 19200000, 20000000, 24000000,
                                          26000000, 32000000, 38400000, 40000000, 52000000};

}  // namespace

void boot_timing_params(uint32_t f, boot_timing* out) {
  std::memset(out, 0, sizeof(*out));
  if (f == 0) return;
  uint16_t* w = out->param;
  const double mhz = f / 1e6;
  w[0] = frequency_class(f);
  // 1,571,328,000 / f: integer part, and the remainder as a 24-bit fraction.
  const uint64_t lo_ratio = 1571328000ull;
  uint64_t whole = lo_ratio / f;
  // Adding f before dividing by 2f rounds to the nearest; a fraction that rounds up to 2^24 is
  // carried into the whole part below.
  uint64_t frac = ((lo_ratio % f) * 2 * (1ull << 24) + f) / (2ull * f);
  if (frac >> 24) {
    ++whole;
    frac &= 0xFFFFFF;
  }
  // High byte the whole part, low byte the fraction's top 8 bits: 16368000 gives exactly 96, so
  // the words are 24576 and 0. The whole part fits only for f above 6138000.
  w[1] = static_cast<uint16_t>(whole * 256 + ((frac >> 16) & 0xFF));
  w[2] = static_cast<uint16_t>(frac);
  w[3] = round16(w[0] / mhz * 3142.656 / 16.0);
  w[4] = 0;
  words_5_6(f, &w[5], &w[6]);
  // At 16.368 MHz the ratio is 1/4, giving 4194304, split into 64 and 0.
  split(round32(16777216.0 * 4.092 / mhz), &w[7], &w[8]);
  split(round32(16777216.0 * 3.069 / mhz), &w[9], &w[10]);
  split(round32(67108864.0 * 1.023 / mhz), &w[11], &w[12]);
  w[13] = static_cast<uint16_t>(f / 1000 - 1);
  const bool gps_rate = f == 16368000;
  // At 16.368 MHz the division would give 284 for the first word, where 288 is used; the second is
  // 426 either way.
  out->header[0] = static_cast<uint16_t>(gps_rate ? 288 : f / 57600);
  out->header[1] = static_cast<uint16_t>(gps_rate ? 426 : f / 38400);
}

void boot_clock_config(uint32_t f, uint16_t out[BOOT_CLOCK_WORDS]) {
  for (uint32_t known : kClockFrequencies) {
    const double off = std::fabs(static_cast<double>(f) - known) / known;
    // For 26 MHz the tolerance is 52 Hz. 16368000 is not in the list and so gets zeros.
    if (off <= 2e-6) {
      std::memcpy(out, kClockRow, sizeof(kClockRow));
      return;
    }
  }
  // out is a pointer here, so the size is taken from the row.
  std::memset(out, 0, sizeof(kClockRow));
}

size_t boot_stuff_count(const uint8_t* b, size_t n) {
  size_t c = 0;
  for (size_t i = 0; i < n; ++i) c += (b[i] == 0xAA || b[i] == 0xDE) ? 1 : 0;
  return c;
}

int boot_plan_build(const uint8_t* code, size_t n, boot_plan* plan) {
  plan->count = 0;
  for (size_t at = 0; at < n; at += BOOT_FRAGMENT) {
    const size_t size = n - at < BOOT_FRAGMENT ? n - at : BOOT_FRAGMENT;
    // A piece of 700 bytes or less stays whole, as its second half would be empty.
    const bool halve = size > BOOT_HALF_FRAGMENT && boot_stuff_count(code + at, size) >= BOOT_STUFF_LIMIT;
    // Checked before anything is stored, so a plan holds at most 255 entries and a halved fragment
    // is never entered by half.
    if (plan->count + (halve ? 2 : 1) >= BOOT_PLAN_MAX) return -1;
    if (halve) {
      plan->frag[plan->count++] = {static_cast<uint32_t>(at), static_cast<uint16_t>(BOOT_HALF_FRAGMENT), 1};
      plan->frag[plan->count++] = {static_cast<uint32_t>(at + BOOT_HALF_FRAGMENT),
                                   static_cast<uint16_t>(size - BOOT_HALF_FRAGMENT), 1};
    } else {
      plan->frag[plan->count++] = {static_cast<uint32_t>(at), static_cast<uint16_t>(size), 0};
    }
  }
  return plan->count;
}
