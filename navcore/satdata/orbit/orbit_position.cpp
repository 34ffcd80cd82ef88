#include "satdata/orbit/orbit_position.h"

#include "satdata/orbit/orbit_model.h"

int eph_orbit_position(int16_t week, int32_t tow, const eph_raw* raw, double pos[3]) {
  eph_params p{};
  int32_t age = 0;
  const eph_use use{1, 0, 1};
  eph_decode(week, tow, 0, &age, raw, &use, &p);
  if (!(p.sqrt_a >= 4000.0 && p.sqrt_a <= 7000.0)) return 0;
  // Time from toe wrapped into the half week around it; the model then runs
  // in that week so that its own (unwrapped) difference is the same.
  int64_t tk = static_cast<int64_t>(tow) - p.toe;
  if (tk > 302400) tk -= 604800;
  if (tk < -302400) tk += 604800;
  p.week = week;
  p.idot = 0.0f;
  sv_state s{};
  sv_pos_vel_clock_from_eph(1, false, nullptr, week, static_cast<double>(p.toe + tk), &p, &s);
  for (int i = 0; i < 3; ++i) pos[i] = s.pos[i];
  return 1;
}
