/*
 * Builds per-channel pseudorange corrections from RTCM or SBAS data, then applies them to the
 * epoch's residuals and variances. The record is cleared first, so a channel that fails a check,
 * or a null input, simply leaves its valid flag at zero and the apply step skips it.
 */
#include "solution/nav/nav_dgps.h"

#include <cmath>
#include <cstring>

#include "solution/engine_ctx.h"

namespace {

float at_least_one(float v) { return v < 1.0f ? 1.0f : v; }

}  // namespace

int dgps_corrections_build(const nav_epoch_work* w, const ruk_nav_config* n,
                           const ruk_correction_record* cr, const sv_state_table* orbits,
                           uint8_t* consistency, uint8_t cfg_flag, nav_dgps_record* out) {
  std::memset(out, 0, sizeof(*out));
  if (consistency) *consistency = 0;
  if (n == nullptr || cr == nullptr) return 0;
  out->mode = n->dgps_mode;
  int count = 0, large = 0;
  for (int k = 0; k < NAV_CH; ++k) {
    const int sv = w->ch[k].sv;
    if (sv < 1 || sv > 32) continue;
    if (n->dgps_mode == 1) {
      const rtcm_sv_corr& c = cr->rtcm_in.corr[sv - 1];
      if (!c.valid || !c.usable) continue;
      const double a = n->setting1 != 0 ? n->setting1 : 60.0;
      // The Z-count restarts each hour, so the difference is wrapped to half an hour either way: 5
      // s against 3595 s gives -3590, then 10 s.
      double age = std::fmod(w->tow, 3600.0) - c.zcount;
      if (age > 1800.0) age -= 3600.0;
      if (age < -1800.0) age += 3600.0;
      if (std::fabs(age) >= a) continue;
      // A correction only fits the ephemeris it was computed for, so issue numbers must match;
      // without orbits this check is skipped.
      if (orbits != nullptr && orbits->sv[sv - 1].iode != (c.iod & 0xFF)) continue;
      // Sigma grows from one to three times the UDRE factor as age nears the limit: 30 s of 60
      // doubles it.
      const double s = (2.0 * std::fabs(age) / a + 1.0) * c.udre_factor;
      out->valid[k] = 1;
      out->corr[k] = static_cast<float>(c.prc + c.rrc * age);
      out->var[k] = at_least_one(static_cast<float>(s * s));
      out->rate_valid[k] = 1;
      out->rate[k] = c.rrc;
      out->rate_var[k] = (c.udre_factor / 5.0f) * (c.udre_factor / 5.0f);
      out->age10[k] = static_cast<uint16_t>(std::fabs(age) * 10.0);
      out->station = c.station;
    } else if (n->dgps_mode == 2) {
      const sbas_sv_out& c = cr->sbas_out[sv - 1];
      if (!c.corr_valid || !c.fast_valid || !c.lt_valid) continue;
      if (!c.iono_valid && n->setting4 != 1) continue;
      out->valid[k] = c.iono_valid ? 1 : 2;
      out->corr[k] = static_cast<float>(c.range_corr + (c.iono_valid ? c.iono : 0.0));
      out->var[k] = at_least_one(static_cast<float>(c.var + (c.iono_valid ? c.iono_var : 0.0)));
      if (std::fabs(out->corr[k]) > 30.0f) ++large;
    } else {
      continue;
    }
    const float m = std::fabs(out->corr[k]);
    if (m > out->max_abs) out->max_abs = m;
    ++count;
  }
  if (consistency && n->dgps_mode == 2 && large >= 5 && cfg_flag == 1) *consistency = 1;
  return count;
}

int nav_apply_dgps(const nav_dgps_record* d, nav_epoch_work* w) {
  nav_kind_block& pr = w->kind[0];
  int n = 0;
  for (int k = 0; k < NAV_CH; ++k) {
    if (!d->valid[k] || !pr.in_use[k]) continue;
    // Both variance fields grow together so that they stay consistent. Residuals are predicted
    // minus measured, so raising the measurement by 2 m turns a residual of 3 into 1; a second
    // call would apply the correction again.
    pr.added_var[k] += d->var[k];
    pr.r[k] += d->var[k];
    pr.resid[k] -= d->corr[k];
    ++n;
  }
  return n;
}
