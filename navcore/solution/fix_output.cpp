/*
 * Reads the engine context to report the fix position with its accuracies and the GPS-UTC offset.
 * The position comes from the held or the computed fix and may then be converted to another datum.
 * The offset combines the leap seconds in force with the broadcast polynomial, after widening its
 * 8-bit week numbers around the current week.
 */
#include "solution/fix_output.h"

#include <cmath>

#include "solution/datum.h"
#include "solution/engine_ctx.h"

namespace {

// An 8-bit week count extended to the full week nearest at or below `week`
// (at most 127 behind, at most 128 ahead); arithmetic, not a loop.
int64_t extend_week8(uint8_t w8, int64_t week) {
  const int64_t base = 1024 + static_cast<int64_t>(w8);
  const int64_t need = week - 127 - base;
  int64_t k = 0;
  // Rounds up to whole 256-week cycles. For week 2200 and w8 = 153, base is 1177, need 896 and k
  // 4, giving 2201.
  if (need > 0) k = (need + 255) / 256;
  return base + 256 * k;
}

}  // namespace

int Core_Get_Pos_Datum(double pos[4], float* acc1, float* acc2, float* acc3, float* acc4) {
  ruk_engine_ctx* ctx = Core_Get_Context();
  const ruk_fix_record* f = ctx->fix;
  const ruk_nav_filter_state* s = ctx->filter;
  if (s != nullptr && s->static_hold != 0) {
    pos[0] = s->held_lat;
    pos[1] = s->held_lon;
    pos[2] = s->held_height;
  } else {
    pos[0] = f->lat;
    pos[1] = f->lon;
    pos[2] = f->height;
  }
  // Must precede the datum conversion, which overwrites pos[2] with a height on another ellipsoid.
  pos[3] = pos[2] - f->geoid_sep;
  const uint32_t d = ctx->nav_config ? ctx->nav_config->datum : 0;
  if (d != 0) {
    geo_datum rec;
    double llh[3];
    geo_ecef_to_llh(f->pos_ecef, datum_select(&rec, static_cast<int>(d)), llh);
    pos[0] = llh[0];
    pos[1] = llh[1];
    pos[2] = llh[2];
  }
  if (acc1) *acc1 = f->pos_acc[0];
  if (acc2) *acc2 = f->pos_acc[1];
  if (acc3) *acc3 = f->pos_acc[2];
  if (acc4) *acc4 = f->pos_acc[3];
  return 1;
}

int utc_offset_at(const ruk_utc_params* p, int16_t week, double tow, double* offset) {
  if (p == nullptr || !p->valid || !std::isfinite(tow)) {
    *offset = 15.0;
    return 1;
  }
  const double t = static_cast<double>(week) * 604800.0 + std::round(tow);
  const int64_t wn_lsf = extend_week8(p->wn_lsf, week);
  const int64_t wn_t = extend_week8(p->wnt, week);
  const double d = static_cast<double>(p->dn) * 86400.0 + static_cast<double>(wn_lsf) * 604800.0 - t;
  // The old count holds until the smaller of the two counts has elapsed past the changeover. With
  // 17 going to 18, d = -16 still gives 17 and d = -17 gives 18.
  const int leap = d + (p->dt_ls < p->dt_lsf ? p->dt_ls : p->dt_lsf) > 0 ? p->dt_ls : p->dt_lsf;
  const double tot = static_cast<double>(p->tot) * 4096.0;
  *offset = leap + p->a0 * 0x1p-30 +
            p->a1 * 0x1p-50 * (t - tot - static_cast<double>(wn_t) * 604800.0);
  return 1;
}

int Core_Get_Utc_Offset(double* offset) {
  ruk_engine_ctx* ctx = Core_Get_Context();
  if (ctx == nullptr || ctx->gps_time == nullptr || ctx->sv_table == nullptr) {
    *offset = 15.0;
    return 1;
  }
  return utc_offset_at(&ctx->sv_table->utc, ctx->gps_time->week, ctx->gps_time->tow, offset);
}
