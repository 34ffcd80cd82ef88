/*
 * Keeps the corrections from decoded SBAS messages and ties them to GPS SVs and to the IGPs in
 * use. sbas_store_clear has to run first, because the marks for empty entries are not zero;
 * sbas_apply_message then passes a message to the function for its type. Fast, long-term and
 * degradation data name positions in the PRN mask and are applied only under a mask with their
 * IODP. Long-term halves without such a mask go to a small pending list that apply_mask works off.
 * Ionospheric delays likewise need a band mask with their IODI, and reach only IGPs that hold a
 * slot.
 */
#include "satdata/sbas/sbas_store.h"

#include <cstring>

namespace {

// A mask aged exactly SBAS_MASK_AGE_MS, 15 minutes, still counts.
bool mask_ok(const sbas_store* s, uint8_t iodp, int64_t t) {
  return s->mask_valid && s->mask_iodp == iodp && t - s->mask_t <= SBAS_MASK_AGE_MS;
}

// GPS SV (1..32) of a mask position, or 0.
int mask_sv(const sbas_store* s, int pos) {
  // Callers index tables with the result minus 1, so they must skip 0. PRNs 33 to 37 and the 255
  // of other systems end as 0 too.
  if (pos < 0 || pos >= s->mask_count || pos >= SBAS_MASK_MAX) return 0;
  const uint8_t prn = s->mask_prn[pos];
  return prn >= 1 && prn <= SBAS_SVS ? prn : 0;
}

// Indicators 14 and 15 serve directly as the class, and the correction is zeroed with them. Lower
// ones all give class 1 and differ only in sigma.
void set_class(sbas_fast_corr* f, unsigned udrei, float fc) {
  if (udrei >= 14) {
    f->cls = static_cast<uint8_t>(udrei > 15 ? 15 : udrei);
    f->fc = 0.0f;
    f->sigma = 45.59f;
  } else {
    f->cls = 1;
    f->fc = fc;
    f->sigma = static_cast<float>(sbas_udre_sigma(udrei));
  }
}

void put_fast(sbas_store* s, int sv, uint8_t iodf, uint8_t iodp, float fc, unsigned udrei,
              int64_t t) {
  sbas_fast_corr& cur = s->fast[sv - 1];
  // The whole entry moves, with its time and class, before it is overwritten, so the last two
  // corrections of an SV stay available.
  s->fast_prev[sv - 1] = cur;
  cur.prn = static_cast<uint8_t>(sv);
  cur.iodf = iodf;
  cur.iodp = iodp;
  cur.t = t;
  set_class(&cur, udrei, fc);
}

void apply_fast(sbas_store* s, const sbas_fast_msg& f, int64_t t) {
  if (!mask_ok(s, f.iodp, t)) return;
  for (int i = 0; i < f.count && i < 13; ++i) {
    const int sv = mask_sv(s, f.first + i);
    if (sv) put_fast(s, sv, f.iodf, f.iodp, f.fc[i], f.udrei[i], t);
  }
}

// Looks up mask numbers in the current mask, so the caller must have matched h.iodp to it first.
// The time t is that of reception, which for a pending half can be earlier than the mask.
void store_half(sbas_store* s, const sbas_lt_half& h, int64_t t) {
  for (int k = 0; k < h.count && k < 2; ++k) {
    const sbas_lt_sv& in = h.sv[k];
    // Mask numbers start at 1 and positions at 0.
    const int sv = mask_sv(s, in.mask_no - 1);
    if (in.mask_no == 0 || !sv) continue;
    sbas_long_corr& lt = s->lt[sv - 1];
    lt.iodp = h.iodp;
    lt.iode = in.iode;
    lt.vel_code = in.vel_code;
    for (int i = 0; i < 3; ++i) {
      lt.d[i] = in.d[i];
      lt.v[i] = in.v[i];
    }
    lt.daf0 = in.daf0;
    lt.daf1 = in.daf1;
    lt.t0 = in.t0;
    lt.t = t;
  }
}

void apply_half(sbas_store* s, const sbas_lt_half& h, int64_t t) {
  if (mask_ok(s, h.iodp, t)) {
    store_half(s, h, t);
    return;
  }
  // Kept for a mask not yet received: a free entry, else the oldest.
  int at = 0;
  for (int i = 0; i < SBAS_PENDING; ++i) {
    if (!s->pending[i].used) {
      at = i;
      break;
    }
    // Until a free entry turns up, at follows the smallest time, so a full list gives up its
    // oldest half.
    if (s->pending[i].t < s->pending[at].t) at = i;
  }
  s->pending[at].used = 1;
  s->pending[at].t = t;
  s->pending[at].half = h;
}

void apply_mask(sbas_store* s, const sbas_prn_mask_msg& m, int64_t t) {
  // A repeat of the current IODP only renews the list and its time; the rest of the function is
  // for a new one.
  const bool changed = !s->mask_valid || s->mask_iodp != m.iodp;
  s->mask_valid = 1;
  s->mask_iodp = m.iodp;
  s->mask_count = m.count;
  std::memcpy(s->mask_prn, m.prn, sizeof(s->mask_prn));
  s->mask_t = t;
  if (!changed) return;
  // The per-SV tables are keyed by SV, so the corrections follow the SVs to
  // their new mask positions; those of another IODP stop being usable.
  for (int i = 0; i < SBAS_SVS; ++i) {
    if (s->fast[i].iodp != m.iodp) s->fast[i].cls = 14;
    if (s->fast_prev[i].iodp != m.iodp) s->fast_prev[i].cls = 14;
    if (s->lt[i].iodp != m.iodp) s->lt[i].iodp = 255;
  }
  // Only the key is dropped. The factors stay in their arrays until apply_degradation zeroes and
  // refills them, so a reader has to check degr_iodp.
  s->degr_iodp = 255;
  for (sbas_pending_lt& p : s->pending) {
    if (!p.used) continue;
    // store_half finds the new mask already in place. The entry is freed whether or not it could
    // be used.
    if (p.half.iodp == m.iodp && t - p.t <= SBAS_MASK_AGE_MS) store_half(s, p.half, p.t);
    p.used = 0;
  }
}

void apply_integrity(sbas_store* s, const sbas_integrity_msg& m, int64_t t) {
  if (!s->mask_valid) return;
  for (int pos = 0; pos < s->mask_count && pos < SBAS_MASK_MAX; ++pos) {
    const int sv = mask_sv(s, pos);
    if (!sv) continue;
    sbas_fast_corr& cur = s->fast[sv - 1];
    // Positions 0 to 12 go with type 2, 13 to 25 with type 3 and so on; position 30 uses iodf[2].
    const uint8_t iodf = m.iodf[pos / 13];
    // An IODF of 3 applies to whatever fast correction is held. Any other value has to match, so
    // that an indicator does not land on a correction it was not sent for.
    if (cur.cls == 0 || (iodf != cur.iodf && iodf != 3)) continue;
    set_class(&cur, m.udrei[pos], cur.cls == 1 ? cur.fc : 0.0f);
    s->integrity_udrei[sv - 1] = m.udrei[pos];
    s->integrity_t[sv - 1] = t;
  }
}

void apply_degradation(sbas_store* s, const sbas_degradation_msg& m, int64_t t) {
  if (!mask_ok(s, m.iodp, t)) return;
  s->latency = m.latency;
  s->degr_iodp = m.iodp;
  // Without this, SVs that the mask does not list would keep factors from an earlier message.
  for (int i = 0; i < SBAS_SVS; ++i) s->degr_factor[i] = s->degr_timeout[i] = 0.0f;
  for (int pos = 0; pos < s->mask_count && pos < SBAS_MASK_MAX; ++pos) {
    const int sv = mask_sv(s, pos);
    if (!sv) continue;
    s->degr_factor[sv - 1] = static_cast<float>(sbas_fc_degradation(m.ai[pos]));
    s->degr_timeout[sv - 1] = static_cast<float>(sbas_fc_timeout(m.ai[pos]));
  }
}

// Band, IGP number and use count stay as they are, since the users still hold the slot by its
// index.
void clear_band_igps(sbas_store* s, int band) {
  for (sbas_igp_slot& g : s->igp) {
    if (g.band != band) continue;
    g.givei = 15;
    g.delay = g.var = 0.0f;
  }
}

void apply_igp_mask(sbas_store* s, const sbas_igp_mask_msg& m, int64_t t) {
  // An expired band keeps its number but loses its IODI. Decoded delay messages carry 0 to 3 and
  // so no longer match it, and its slot may be taken over.
  for (sbas_band_slot& b : s->band)
    if (b.band != 255 && t - b.t > SBAS_BAND_AGE_MS) b.iodi = 255;
  // The band's own slot comes first, so that a band does not end up in two slots; then a free or
  // expired one, then the oldest.
  int at = -1;
  for (int i = 0; i < SBAS_BAND_SLOTS && at < 0; ++i)
    if (s->band[i].band == m.band) at = i;
  for (int i = 0; i < SBAS_BAND_SLOTS && at < 0; ++i)
    if (s->band[i].band == 255 || s->band[i].iodi == 255) at = i;
  if (at < 0) {
    at = 0;
    for (int i = 1; i < SBAS_BAND_SLOTS; ++i)
      if (s->band[i].t < s->band[at].t) at = i;
  }
  sbas_band_slot& b = s->band[at];
  // Delay messages address IGPs by their order in the mask, so delays taken under another mask
  // cannot be kept. Both the band that loses the slot and the one that gets it are cleared.
  if (b.band != m.band || b.iodi != m.iodi || std::memcmp(b.mask, m.mask, sizeof(b.mask)) != 0) {
    if (b.band != 255) clear_band_igps(s, b.band);
    clear_band_igps(s, m.band);
  }
  b.band = m.band;
  b.iodi = m.iodi;
  std::memcpy(b.mask, m.mask, sizeof(b.mask));
  b.t = t;
}

void apply_iono(sbas_store* s, const sbas_iono_msg& m) {
  for (const sbas_band_slot& b : s->band) {
    if (b.band != m.band || b.iodi != m.iodi) continue;
    int n = 0;
    for (int k = 0; k < SBAS_BAND_BITS; ++k) {
      if (!(b.mask[k >> 3] & (0x80 >> (k & 7)))) continue;
      // Counts set bits over the whole band, so it has to advance before the block test. The 17th
      // set bit has ordinal 16 and is entry 1 of block 1.
      const int ordinal = n++;
      if (ordinal / 15 != m.block) continue;
      const int i = ordinal % 15;
      // Mask bit k is IGP k + 1. One without a slot has no user, and its delay is dropped.
      const int slot = sbas_igp_slot_find(s, m.band, k + 1);
      if (slot < 0) continue;
      sbas_igp_slot& g = s->igp[slot];
      g.givei = m.givei[i];
      g.delay = m.delay[i];
      const double sigma = sbas_give_sigma(m.givei[i]);
      g.var = static_cast<float>(sigma * sigma);
    }
  }
}

}  // namespace

void sbas_store_clear(sbas_store* s) {
  std::memset(s, 0, sizeof(*s));
  s->ready = 1;
  // 0 is a valid band, IODP and IODI, so emptiness is marked with 255 after the clear.
  std::memset(s->mask_prn, 255, sizeof(s->mask_prn));
  for (int i = 0; i < SBAS_SVS; ++i) {
    s->fast[i].prn = s->fast_prev[i].prn = 255;
    s->lt[i].iodp = 255;
  }
  s->degr_iodp = 255;
  for (sbas_band_slot& b : s->band) b.band = b.iodi = 255;
  for (sbas_igp_slot& g : s->igp) {
    g.band = 255;
    g.givei = 15;
  }
}

int sbas_set_degradation_params(int64_t t, const sbas_deg_params& p, sbas_store* s) {
  (void)t;
  const double v[13] = {p.brrc,  p.cltc_lsb, p.cltc_v1, p.iltc_v1,    p.cltc_v0,
                        p.iltc_v0, p.cgeo_lsb, p.cgeo_v, p.igeo,       p.cer,
                        p.ciono_step, p.iiono, p.ciono_ramp};
  const double max[13] = {2.046, 2.046, 0.05115, 511, 2.046, 511, 0.5115,
                          0.05115, 511, 31.5, 1.023, 511, 0.005115};
  // The negated range also refuses NaN, and the 1e-12 lets a top code pass despite rounding. The
  // copy comes after all tests, so a refused set leaves the earlier one in force.
  for (int i = 0; i < 13; ++i)
    if (!(v[i] >= 0.0 && v[i] <= max[i] * (1 + 1e-12))) return 0;
  if (p.rss_udre > 1 || p.rss_iono > 1) return 0;
  s->params = p;
  s->params_valid = 1;
  return 1;
}

int sbas_apply_message(const sbas_decoded& m, int64_t t, sbas_store* s) {
  switch (m.type) {
    case 0: case 2: case 3: case 4: case 5: apply_fast(s, m.fast, t); return 1;
    case 1: apply_mask(s, m.mask, t); return 1;
    case 6: apply_integrity(s, m.integrity, t); return 1;
    case 7: apply_degradation(s, m.degradation, t); return 1;
    // Here the result depends on the range tests; the other handled types return 1 even if a mask
    // test dropped the data.
    case 10: return sbas_set_degradation_params(t, m.params, s);
    case 18: apply_igp_mask(s, m.igp_mask, t); return 1;
    case 24:
      apply_fast(s, m.fast, t);
      apply_half(s, m.lt[0], t);
      return 1;
    case 25:
      apply_half(s, m.lt[0], t);
      apply_half(s, m.lt[1], t);
      return 1;
    case 26: apply_iono(s, m.iono); return 1;
    default: return 0;
  }
}

int sbas_igp_slot_find(const sbas_store* s, int band, int igp) {
  for (int i = 0; i < SBAS_IGP_SLOTS; ++i)
    if (s->igp[i].band == band && s->igp[i].igp == igp) return i;
  return -1;
}

int sbas_igp_slot_use(sbas_store* s, int band, int igp) {
  int i = sbas_igp_slot_find(s, band, igp);
  if (i < 0) {
    for (int k = 0; k < SBAS_IGP_SLOTS && i < 0; ++k)
      if (s->igp[k].band == 255) i = k;
    if (i < 0) return -1;
    // A new slot starts as not monitored with no users; the increment below counts the first one,
    // and a delay arrives with the next matching type 26 message.
    s->igp[i] = sbas_igp_slot{static_cast<uint8_t>(band), static_cast<uint8_t>(igp), 15, 0,
                              0.0f, 0.0f};
  }
  if (s->igp[i].use < 255) ++s->igp[i].use;
  return i;
}

void sbas_igp_slot_release(sbas_store* s, int slot) {
  if (slot < 0 || slot >= SBAS_IGP_SLOTS) return;
  sbas_igp_slot& g = s->igp[slot];
  // Only the last release frees the slot; releasing one without users changes nothing.
  if (g.use > 0 && --g.use == 0) {
    g.band = 255;
    g.givei = 15;
    g.delay = g.var = 0.0f;
  }
}
