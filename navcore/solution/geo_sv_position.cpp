/*
 * Extrapolates a stored GEO message to the current GPS time with its velocity and acceleration,
 * after checking PRN, validity and age.
 */
#include "solution/geo_sv_position.h"

#include <cmath>
#include <cstring>

#include "solution/engine_ctx.h"

int geo_sv_position(uint8_t prn, geo_sv_state* out) {
  std::memset(out, 0, sizeof(*out));
  const ruk_engine_ctx* ctx = Core_Get_Context();
  if (ctx == nullptr || ctx->corrections == nullptr || ctx->gps_time == nullptr) return 0;
  const geo_nav_entry& g = ctx->corrections->geo;
  if (prn < 120 || prn > 138 || !g.valid || g.prn != prn) return 0;
  // Unsigned milliseconds survive a tick wrap, and a receive tick ahead of now becomes a huge age
  // and is refused.
  const uint32_t age = ctx->gps_time->tick - g.rx_tick;
  if (age > 43199999u) return 0;
  double t = std::fmod(ctx->gps_time->tow, 86400.0) - g.ref_time;
  // Carries the difference over midnight: a reference of 86300 s read at 100 s gives -86200,
  // corrected to 200.
  if (t < -43200.0) t += 86400.0;
  out->prn = prn;
  for (int i = 0; i < 3; ++i) {
    out->pos[i] = g.pos[i] + g.vel[i] * t + 0.5 * g.acc[i] * t * t;
    out->vel[i] = static_cast<float>(g.vel[i] + g.acc[i] * t);
  }
  out->clock = g.clock[0] + g.clock[1] * t;
  out->drift = g.clock[1];
  return 1;
}
