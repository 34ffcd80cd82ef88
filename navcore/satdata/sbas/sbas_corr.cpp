/*
 * Converts SBAS messages and the epoch's geometry into range corrections with variances.
 * sbas_epoch clears the output, moves the pierce points and their IGP slots, takes in up to two
 * messages, and only then computes each SV, so this epoch's messages already count. The fast and
 * long-term part and the ionospheric part are independent, each with its own valid flags. The IGP
 * slots are counted uses shared between SVs through the store, so the pierce point record must
 * persist from epoch to epoch together with that store.
 */
#include "satdata/sbas/sbas_corr.h"

#include <cmath>
#include <cstring>

#include "satdata/sbas/sbas_iono.h"

namespace {

constexpr double kRad2Deg = 57.29577951308232;

// Callback for sbas_iono_delay. An IGP without a slot, or with a GIVEI of 15 (not monitored), is
// reported as unavailable.
sbas_igp_value igp_lookup(void* grid, int band, int index) {
  const sbas_store* s = static_cast<const sbas_store*>(grid);
  const int slot = sbas_igp_slot_find(s, band, index);
  if (slot < 0 || s->igp[slot].givei >= 15) return sbas_igp_value{0, 0.0f, 0.0f};
  return sbas_igp_value{1, s->igp[slot].delay, s->igp[slot].var};
}

// Brings a difference of two times of day within half a day: 10 s minus 86384 s is -86374, which
// becomes 26 s across midnight.
double wrap_day(double d) {
  while (d > 43200.0) d -= 86400.0;
  while (d < -43200.0) d += 86400.0;
  return d;
}

// Zeroing each entry after its release makes a repeated call harmless; otherwise one use would be
// given back twice.
void release_cell(sbas_store* s, sbas_ipp* p) {
  for (int16_t& k : p->slot) {
    if (k > 0) sbas_igp_slot_release(s, k - 1);
    k = 0;
  }
  p->has_cell = 0;
}

}  // namespace

int sbas_take_slot(const uint8_t slot[SBAS_SLOT_BYTES], int64_t t, uint8_t test_mode,
                   sbas_store* s, sbas_decoded* m) {
  if (slot[0] != 1 || slot[3] != 0) return 0;
  uint8_t type = slot[8] & 0x3F;
  if (type == 0) {
    if (!test_mode) return 0;
    if (!sbas_decode(2, slot + 9, m)) return 0;
    m->type = 0;
    s->test_source_prn = slot[2];
  } else if (!sbas_decode(type, slot + 9, m)) {
    return 0;
  }
  // The GEO's own navigation message goes to the caller.
  if (type == 9) return m->geo.t0 <= 86384 ? 1 : 0;
  return sbas_apply_message(*m, t, s);
}

void sbas_fast_longterm(const sbas_store* s, int sv, const sbas_epoch_in& in, sbas_sv_out* out) {
  const int i = sv - 1;
  const sbas_fast_corr& cur = s->fast[i];
  const sbas_fast_corr& prev = s->fast_prev[i];
  const double T = in.timeout_s;
  const double ifc = s->degr_timeout[i];
  const double a = s->degr_factor[i] * 0.001;
  double dt = (cur.t - prev.t) / 1000.0;
  // The floor of 1 s keeps the divisions by dt below from blowing up when both corrections have
  // nearly the same time.
  if (dt < 1.0) dt = 1.0;
  const double age = (in.t - cur.t) / 1000.0;
  // A rate needs two corrections of this SV under the current mask; after a mask change neither
  // counts until both carry the new issue.
  if (s->mask_valid && cur.prn == sv && cur.cls == 1 && prev.prn == sv && prev.cls == 1 &&
      cur.iodp == s->mask_iodp && prev.iodp == s->mask_iodp) {
    // A configured time-out replaces all broadcast limits. Without one, the age may also not
    // exceed eight times the spacing of the pair, so corrections 1 s apart serve for at most 8 s.
    const bool fresh = T > 0 ? (dt <= T && age <= T)
                             : (dt <= ifc && age <= ifc && age <= 8.0 * dt);
    if (fresh) {
      // Example: corrections 1.0 m and then 2.2 m, 6 s apart, give 0.2 m/s; 3 s later fc is 2.8 m.
      // The rate is limited to 0.8 m/s either way.
      double rrc = a != 0.0 ? (cur.fc - prev.fc) / dt : 0.0;
      if (std::fabs(rrc) > 0.8) rrc = rrc > 0 ? 0.8 : -0.8;
      out->fast_valid = 1;
      out->rrc = rrc;
      out->fc = cur.fc + age * rrc;
    }
  }
  const sbas_long_corr& lt = s->lt[i];
  const sbas_epoch_sv& st = in.sv[i];
  const double age_lt = (in.t - lt.t) / 1000.0;
  // The long-term correction refers to one particular ephemeris, so its issue must equal that of
  // the SV's state.
  if (s->mask_valid && lt.iodp == s->mask_iodp && lt.iode == st.iode && st.eph_state == 1 &&
      age_lt <= (T > 0 ? T : 360.0)) {
    out->lt_valid = 1;
    for (int k = 0; k < 3; ++k) out->dpos[k] = lt.d[k] + age_lt * lt.v[k];
    out->dclk = lt.daf0 + age_lt * lt.daf1;
  }
  // The output then keeps the zeros sbas_epoch put there, variance included.
  if (!out->fast_valid && !out->lt_valid) return;
  // An almanac state is too coarse for these corrections. The variance below is still computed
  // when this is skipped.
  if (st.kind == 1 && in.rx_valid) {
    double los[3], r = 0.0;
    for (int k = 0; k < 3; ++k) {
      los[k] = st.pos[k] - in.rx[k];
      r += los[k] * los[k];
    }
    r = std::sqrt(r);
    if (r > 0.0) {
      double proj = 0.0;
      for (int k = 0; k < 3; ++k) proj += los[k] / r * out->dpos[k];
      // Added to the measured range: the fast and clock corrections with
      // their broadcast sign, the orbit correction along the line of sight
      // taken off.
      out->range_corr = -proj + out->dclk + out->fc;
      out->corr_valid = 1;
      out->kind = static_cast<uint8_t>(st.kind);
    }
  }
  // Degradation of the broadcast sigma.
  const double tlat = s->latency;
  // Grows with the square of the age: a = 0.002 m/s^2, an age of 6 s and a latency of 4 s add 0.1
  // m.
  const double eps_fc = out->fast_valid ? a * (age + tlat) * (age + tlat) / 2.0 : 0.0;
  double eps_rrc = 0.0;
  if (out->fast_valid && a != 0.0) {
    if (cur.iodf != 3 && prev.iodf != 3) {
      // Issues count 0, 1, 2 and round again. From 2 to 0 gives 1, so nothing was missed and no
      // term is added; from 0 to 2 gives 2, a lost correction.
      if ((cur.iodf + 3 - prev.iodf) % 3 != 1 && s->params_valid)
        eps_rrc = age * (a * ifc / 4.0 + s->params.brrc / dt);
    } else if (dt != ifc / 2.0) {
      eps_rrc = age * (a / 2.0 * std::fabs(dt - ifc / 2.0) + s->params.brrc / dt);
    }
  }
  double eps_ltc = 0.0;
  if (out->lt_valid && s->params_valid) {
    if (lt.vel_code == 0) {
      // Grows in whole steps: with an interval of 120 s, an age of 250 s adds two of them.
      if (s->params.iltc_v0 > 0) eps_ltc = s->params.cltc_v0 * std::floor(age_lt / s->params.iltc_v0);
    } else {
      const double tod = std::fmod(static_cast<double>(in.t) / 1000.0, 86400.0);
      const double d = wrap_day(tod - lt.t0);
      // No penalty from t0 until iltc_v1 seconds later; outside that span a fixed part applies
      // plus one growing with the distance from it.
      if (d < 0) eps_ltc = s->params.cltc_lsb + s->params.cltc_v1 * -d;
      else if (d > s->params.iltc_v1)
        eps_ltc = s->params.cltc_lsb + s->params.cltc_v1 * (d - s->params.iltc_v1);
    }
  }
  // Without a usable fast correction there is no broadcast sigma, so a long-term correction alone
  // gets this wide one.
  const double sigma = cur.cls == 1 ? cur.sigma : 45.59;
  // The broadcast flag selects root-sum-square or the more cautious plain sum: terms of 3 m and 4
  // m give 25 or 49 m^2.
  if (s->params_valid && s->params.rss_udre)
    out->var = sigma * sigma + eps_fc * eps_fc + eps_rrc * eps_rrc + eps_ltc * eps_ltc;
  else
    out->var = (sigma + eps_fc + eps_rrc + eps_ltc) * (sigma + eps_fc + eps_rrc + eps_ltc);
}

void sbas_update_ipp(const sbas_epoch_in& in, sbas_store* s, sbas_ipp_record* ipp) {
  for (int i = 0; i < SBAS_SVS; ++i) {
    sbas_ipp& p = ipp->sv[i];
    const sbas_epoch_sv& st = in.sv[i];
    double lat = 0.0, lon = 0.0;
    if (!in.rx_valid || st.el <= 0.0 ||
        !sbas_pierce_point(in.rx_lat, in.rx_lon, st.el, st.az, &lat, &lon)) {
      release_cell(s, &p);
      p.valid = 0;
      continue;
    }
    p.valid = 1;
    p.lat = lat * kRad2Deg;
    p.lon = angle_wrap(static_cast<float>(lon * kRad2Deg), 360.0f);
    // The pierce point stays valid here, but without a cell sbas_iono gives no correction.
    if (p.lat > 75.0 || p.lat < -75.0) {
      release_cell(s, &p);
      continue;
    }
    int clat[4], clon[4];
    sbas_igp_cell(p.lat, p.lon, clat, clon);
    // The new cell's uses are taken before the old ones are released, so an
    // IGP both cells share keeps its slot and its delay.
    int16_t want[4];
    for (int k = 0; k < 4; ++k) {
      int band, index;
      want[k] = 0;
      if (sbas_igp_index(clat[k], clon[k], &band, &index))
        want[k] = static_cast<int16_t>(sbas_igp_slot_use(s, band, index) + 1);
    }
    release_cell(s, &p);
    std::memcpy(p.slot, want, sizeof(want));
    p.has_cell = 1;
  }
}

void sbas_iono(const sbas_store* s, const sbas_ipp_record* ipp, int sv, const sbas_epoch_in& in,
               sbas_sv_out* out) {
  const sbas_ipp& p = ipp->sv[sv - 1];
  if (!p.valid || !p.has_cell) return;
  double delay, var;
  // The cast only satisfies the callback's untyped argument; igp_lookup does not modify the store.
  if (!sbas_iono_delay(p.lat, p.lon, igp_lookup, const_cast<sbas_store*>(s), &delay, &var)) return;
  const double c = SBAS_IONO_RATIO * std::cos(in.sv[sv - 1].el);
  // Slant factor from vertical to line-of-sight delay: 1 at the zenith and larger towards the
  // horizon. The variance therefore scales with its square.
  const double f = 1.0 / std::sqrt(1.0 - c * c);
  out->iono_valid = 1;
  out->iono = -f * delay;
  out->iono_var = f * f * var / 9.0;
}

int sbas_epoch(const sbas_epoch_in& in, sbas_store* s, sbas_ipp_record* ipp,
               sbas_sv_out out[SBAS_SVS]) {
  std::memset(out, 0, sizeof(sbas_sv_out) * SBAS_SVS);
  sbas_update_ipp(in, s, ipp);
  int applied = 0;
  for (int k = 0; k < in.msg_count && k < 2; ++k) {
    if (in.msg[k] == nullptr) continue;
    sbas_decoded m;
    if (!sbas_take_slot(in.msg[k], in.t, in.test_mode, s, &m)) continue;
    if (m.type == 9 && in.geo_nav) in.geo_nav(in.msg[k][2], m.geo, in.t, in.geo_nav_arg);
    ++applied;
  }
  int both = 0;
  for (int sv = 1; sv <= SBAS_SVS; ++sv) {
    sbas_fast_longterm(s, sv, in, &out[sv - 1]);
    sbas_iono(s, ipp, sv, in, &out[sv - 1]);
    if (out[sv - 1].fast_valid && out[sv - 1].iono_valid) ++both;
  }
  // Set once five SVs have both parts in the same epoch, and not cleared here when the count drops
  // again.
  if (both >= 5) s->five_sv = 1;
  return applied;
}
