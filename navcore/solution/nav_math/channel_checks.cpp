/*
 * Judges the tracking quality of a single channel and, once per epoch, runs a carrier-phase test
 * over 32 channels. Each epoch's phase and signal time are stored in the caller's
 * carrier_consistency, so the next call can add the difference to a running sum in metres. A
 * channel must first pass the lock and count gates, then be started in state 1, and only then
 * accumulates. Calls must therefore come in epoch order on the same record.
 */
#include "solution/nav_math/channel_checks.h"

#include <cmath>

#include "solution/nav_math/signal_models.h"

int channel_track_class(const track_channel* ch) {
  if (!ch->valid || ch->track_count == 0) return 0;
  // The first mask whose bits are all set wins, so a mask stands before any other whose bits it
  // contains: 0x888 before 0x88, 0x848 before 0x48. Status 0x8C holds both 0x88 and 0x0C and gives
  // 16, not 11.
  static const struct { uint16_t mask; int cls; } kClasses[] = {
      {0x888, 17}, {0x88, 16}, {0x848, 15}, {0x48, 14}, {0x28, 13}, {0x18, 12}, {0x0C, 11}, {0x0A, 10}};
  for (const auto& c : kClasses) {
    if ((ch->status & c.mask) == c.mask) return c.cls;
  }
  return (ch->track_count == 4 || ch->track_count == 5) ? 2 : 1;
}

double chip_time_to_tow(uint32_t block, double chip) {
  // 403200 blocks of 1.5 s make one week of 604800 s, so the remainder drops whole weeks. Block
  // 403202 with chip 511500 gives 2 * 1.5 + 0.5 = 3.5 s.
  return static_cast<double>(block % 403200u) * 1.5 + chip / 1023000.0;
}

void carrier_consistency_reset(int k, carrier_consistency* cc) {
  if (k < 0 || k >= 32) return;
  cc->time[k] = 0;
  cc->phase[k] = 0;
  cc->accumulator[k] = 0;
  cc->samples[k] = 0;
  cc->flag_a[k] = 0;
  cc->flag_b[k] = 0;
  cc->state[k] = 0;
}

void carrier_consistency_update(uint32_t now_tick, uint32_t prev_tick, const track_channel ch[32],
                                const uint32_t counts[32], const int32_t assist_age_ms[32],
                                const uint8_t has_eph[32], carrier_consistency* cc, uint32_t limit) {
  cc->summary[0] = cc->summary[1] = 0;
  // Widened before multiplying so that a large limit cannot overflow 32 bits. A limit of 0 resets
  // every channel on each call.
  const uint64_t max_samples = static_cast<uint64_t>(limit) * 120u;
  for (int k = 0; k < 32; ++k) {
    const track_channel& c = ch[k];
    if (cc->samples[k] >= max_samples) carrier_consistency_reset(k, cc);
    const bool sv_ok = c.sv >= 1 && c.sv <= 32;
    // Hysteresis: more than 12 measurements are needed to get in, but a channel in state 2 stays
    // with as few as 2.
    const bool count_ok = counts[k] > 12 || (counts[k] > 1 && cc->state[k] > 1);
    if (!(sv_ok && count_ok && cc->mode < 5 && (c.status & 0x300) == 0x300)) {
      if (cc->state[k] != 0) carrier_consistency_reset(k, cc);
      cc->state[k] = 0;
      continue;
    }
    const double phase =
        (static_cast<double>(c.cycles) + c.cycles_frac * 0x1p-16) * static_cast<double>(kL1WavelengthF);
    const double t = chip_time_to_tow(c.block, c.chip);
    const int32_t age = assist_age_ms[k];
    const bool tag_old = age >= 30000;
    // An idle channel, or one in state 1 behind an old assistance tag, starts
    // over instead of accumulating.
    const bool excluded = cc->state[k] < 2 && (tag_old || cc->state[k] == 0);
    if (prev_tick < now_tick && t > cc->time[k] && !excluded && (c.flags & 1u) == 0) {
      const float dphase = static_cast<float>(phase - cc->phase[k]);
      // Signal time gained minus receiver time gained, ticks being milliseconds. The subtraction
      // is done in double because the remainder is tiny: 1e-7 s is already about 30 m once
      // multiplied by the speed of light.
      const float dt = static_cast<float>((t - cc->time[k]) -
                                          static_cast<double>(now_tick - prev_tick) / 1000.0);
      cc->accumulator[k] += dphase + kLightF * dt;
    } else if (age > 30000) {
      // With an old tag the channel starts only if its SV has an ephemeris; otherwise its state
      // stays as it was.
      if (has_eph[c.sv - 1]) {
        cc->state[k] = 1;
        cc->accumulator[k] = 0;
      }
    } else if (c.rate >= -9 && c.rate <= 9 && c.lock_count > 100 &&
               (c.signal > 28 || c.lock_count > 500)) {
      cc->state[k] = 1;
      cc->accumulator[k] = 0;
    } else {
      cc->state[k] = 0;
    }
    // Stored whichever branch ran, so the next difference spans one epoch even after a start or a
    // skipped sum.
    cc->time[k] = t;
    cc->phase[k] = phase;
    if (cc->state[k] == 2 && c.signal <= 23) ++cc->samples[k];
  }
}
