/*
 * Decodes one raw ephemeris for the given week and second, then runs the orbit model on the
 * result.
 */
#include "satdata/orbit/eph_state_at.h"

#include "satdata/orbit/orbit_model.h"

bool eph_state_at(const eph_raw& raw, int sv, int16_t week, double tow, sv_state* out) {
  eph_params p{};
  int32_t age = 0;
  const eph_use use{1, 0, 1};
  eph_decode(week, static_cast<int32_t>(tow), 0, &age, &raw, &use, &p);
  // eph_decode also returns 0 for an old ephemeris, so its result is not used and only the orbit
  // size decides here.
  if (!(p.sqrt_a > 4000.0 && p.sqrt_a < 7000.0)) return false;
  p.sv = static_cast<uint8_t>(sv);
  p.source = 1;
  sv_pos_vel_clock_from_eph(1, false, nullptr, week, tow, &p, out);
  return true;
}
