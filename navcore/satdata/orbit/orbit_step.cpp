/*
 * Keeps the states of the 32 satellites fresh while spreading the work over many steps. Each step
 * takes the current time and ages the schedule; a time jump or an overaged state leads to a full
 * rebuild, otherwise only a few satellites are marked and recomputed. States are computed somewhat
 * ahead of now, so an age starts negative and grows through zero. Source choice prefers an
 * ephemeris over an almanac, and it also edits the satellite table, retiring data that fails to
 * decode. The schedule, the satellite table and the state table must therefore be passed together
 * and stay in step.
 */
#include "satdata/orbit/orbit_step.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "satdata/assist/assist_store.h"
#include "satdata/nvrec.h"
#include "solution/engine_ctx.h"
#include "solution/nav_math/signal_models.h"
#include "solution/nav_math/vec.h"

namespace {

// Starts zeroed, so valid is 0 and the first step with a usable time does a full rebuild.
sv_orbit_sched g_sched;
constexpr float kDiscontinuous = 1.0e12f;

inline bool in_mask(uint32_t mask, int i) { return (mask >> i) & 1u; }
inline void set_bit(uint32_t* mask, int i, bool on) {
  if (on) {
    *mask |= 1u << i;
  } else {
    *mask &= ~(1u << i);
  }
}

// Position and the other fields keep their old values; kind 0 is what marks the state as absent,
// so readers must test it first.
void clear_state(sv_state* s) {
  s->kind = 0;
  s->recompute = 2;
  s->continuity = kDiscontinuous;
}

// The words stay in the slot; only the state byte stops their use. The mask bit goes too, so that
// a later ephemeris is not taken for an extension one.
void drop_ephemeris(ruk_sv_table* t, int i) {
  t->eph_state[i] = 0;
  t->eph_expired[i] = 1;
  set_bit(&t->ext_source_mask, i, false);
}

// (week, tow) + seconds, into 0..604800 (a lead of at most a minute).
void add_seconds(int16_t* week, int32_t* tow, int32_t s) {
  int64_t t = static_cast<int64_t>(*tow) + s;
  int64_t w = *week;
  w += t / 604800;
  t %= 604800;
  // The remainder keeps the sign of a negative total: tow 10 with s = -60 gives -50, which becomes
  // 604750 in the week before. Forward, 604790 + 15 gives 5 in the next week.
  if (t < 0) {
    t += 604800;
    --w;
  }
  *week = static_cast<int16_t>(w);
  *tow = static_cast<int32_t>(t);
}

orbit_predict_info predict_info(const ruk_sv_table* t, int i) {
  // The pointers refer into the table itself, so the result must not outlive it. The -1 makes the
  // model skip its day-based variance growth.
  return orbit_predict_info{t->pred_age_index, t->pred_kind, t->pred_table_index, -1,
                            in_mask(t->ext_source_mask, i)};
}

// States of SV i from its predicted ephemeris and from its almanac at the
// step time; false when either cannot be had.
bool predicted_and_almanac(int i, const orbit_step_time* st, const ruk_sv_table* t, sv_state* pe,
                           sv_state* al, int32_t* alm_ref) {
  const eph_raw er = eph_from_slot(t->eph[i]);
  eph_params ep{};
  ep.sv = static_cast<uint8_t>(i + 1);
  // Source 2 is fixed here, so the words are checked against ext_ref whatever the mask says.
  const eph_use use{t->eph_state[i], t->pred_age_index[i], 2};
  int32_t age = 0;
  if (!eph_decode(st->week, st->tow, t->ext_ref[i], &age, &er, &use, &ep)) return false;
  const alm_raw ar = alm_from_slot(t->alm[i]);
  alm_params ap{};
  if (!alm_decode(&ar, &ap)) return false;
  orbit_params op{};
  orbit_params_from_alm(&ap, static_cast<uint8_t>(i + 1), &op);
  const orbit_predict_info info = predict_info(t, i);
  // Both states are taken at the step time without a lead, so their positions can be compared
  // directly.
  sv_pos_vel_clock_from_eph(1, true, &info, st->week, st->tow, &ep, pe);
  sv_pos_vel_clock_from_eph(2, false, nullptr, st->week, st->tow, &op, al);
  *alm_ref = static_cast<int32_t>(static_cast<int64_t>(ap.week) * 604800 + ap.toa);
  return true;
}

}  // namespace

sv_orbit_sched* sv_orbit_schedule() { return &g_sched; }

int gps_time_class_of_variance(float variance) {
  // Written as a negated comparison so that NaN also gives class 0. Examples: 1.5 gives 4, 100
  // gives 2, 10000 gives 1.
  if (!(variance <= 40000.0f)) return 0;
  if (variance < 2.0f) return 4;
  if (variance < 9.0f) return 3;
  if (variance < 400.0f) return 2;
  return 1;
}

// week and tow are written before the time is judged, so a caller may use them only when 1 is
// returned.
int Core_Get_GPS_Time(int16_t* week, double* tow) {
  ruk_engine_ctx* ctx = Core_Get_Context();
  if (ctx == nullptr || ctx->gps_time == nullptr) return 0;
  const ruk_gps_time* g = ctx->gps_time;
  *week = g->week;
  *tow = std::floor(g->tow);
  int flag = g->week_valid == 1 && std::isfinite(g->tow) ? 1 : 0;
  uint32_t cls = g->time_status;
  // A coarse or missing clock takes the stored time when that is better.
  if (g->week_valid != 1 || g->time_status <= 2) {
    int16_t sw = 0;
    double stow = 0.0;
    float var = 0.0f;
    uint8_t quality = 0;
    if (assist_get_time_scaled(g->tick, &sw, &stow, &var, &quality) == 1) {
      const int c = gps_time_class_of_variance(var);
      // The stored time must be of a strictly higher class; on a tie the engine's clock stays.
      if (c != 0 && cls < static_cast<uint32_t>(c) && std::isfinite(stow)) {
        *week = sw;
        *tow = std::floor(stow);
        flag = 1;
        cls = static_cast<uint32_t>(c);
      }
    }
  }
  // A valid week alone is not enough: time_status 0 still gives 0 unless the stored time took
  // over.
  return flag == 1 && cls != 0 ? 1 : 0;
}

void sv_orbit_source(int i, orbit_step_time* st, const ruk_nav_config* cfg, ruk_sv_table* t,
                     orbit_params* out) {
  // Reset first, because st->kind is the only result: 0 none, 1 ephemeris, 2 almanac. The early
  // returns depend on it.
  st->kind = 0;
  if (i < 0 || i >= 32) return;
  if ((t->eph_state[i] == 0 && t->alm_flag[i] != 1) || cfg->sv_mask[i] != 0 || t->usable[i] != 1) {
    return;
  }
  if (t->eph_state[i] != 0) {
    const eph_raw er = eph_from_slot(t->eph[i]);
    std::memset(out, 0, sizeof *out);
    out->sv = static_cast<uint8_t>(i + 1);
    // An extension source needs both the predicted state and the mask bit; otherwise the words are
    // treated as broadcast.
    const uint8_t source = (t->eph_state[i] == 2 && in_mask(t->ext_source_mask, i)) ? 2 : 1;
    const eph_use use{t->eph_state[i], t->pred_age_index[i], source};
    int32_t age = 0;
    if (eph_decode(st->week, st->tow, t->ext_ref[i], &age, &er, &use, out)) {
      st->kind = 1;
      t->eph_bcast_mark[i] = 0;
      t->alm_mark[i] = 0;
      // The age is signed, so an extension ephemeris too far from toe on either side, more than
      // 13400 s, loses its two flags while still being used for this step. Widening first keeps
      // the absolute value defined for the lowest int32_t.
      if (in_mask(t->ext_timing_mask, i) && source == 2 && std::abs(static_cast<int64_t>(age)) > 13400) {
        t->replaced[i] = 0;
        t->predicted[i] = 0;
      }
    } else if (!t->eph_bcast_mark[i]) {
      drop_ephemeris(t, i);
      t->replaced[i] = 0;
      t->predicted[i] = 0;
    }
  }
  if (st->kind == 0 && t->alm_flag[i] == 1) {
    const alm_raw ar = alm_from_slot(t->alm[i]);
    alm_params ap{};
    const int ok = alm_decode(&ar, &ap);
    // An almanac with both clock terms exactly zero counts as unusable. It is retired unless
    // alm_mark protects it, and kind stays 0 either way.
    if (!ok || (ap.af0 == 0.0f && ap.af1 == 0.0f)) {
      if (!t->alm_mark[i]) {
        t->alm_flag[i] = 0;
        t->alm_expired[i] = 1;
      }
      return;
    }
    // Overwrites out entirely, so nothing remains from an ephemeris decode that failed above.
    orbit_params_from_alm(&ap, static_cast<uint8_t>(i + 1), out);
    st->kind = 2;
    t->alm_mark[i] = 0;
  }
}

void sv_state_compute(int i, int eph_lead, int alm_lead, sv_state* out, orbit_step_time* st,
                      sv_orbit_sched* sched, const ruk_nav_config* cfg, ruk_sv_table* t) {
  out->kind = 0;
  sched->age[i] = 0;
  orbit_params p{};
  sv_orbit_source(i, st, cfg, t, &p);
  if (st->kind != 1 && st->kind != 2) return;
  const int lead = st->kind == 1 ? eph_lead : alm_lead;
  // The age is now minus the state's reference time. A lead of 15 stores -15, and 20 s later the
  // age is 5.
  sched->age[i] = static_cast<int16_t>(-lead);
  int16_t week = st->week;
  int32_t tow = st->tow;
  add_seconds(&week, &tow, lead);
  const orbit_predict_info info = predict_info(t, i);
  sv_pos_vel_clock_from_eph(st->kind, t->eph_state[i] == 2, &info, week, tow, &p, out);
  // The broadcast-ephemeris consistency checks against the stored
  // predictions run here once their store exists.
}

void sv_state_mark_continuity(const sv_state* old_state, sv_state* new_state) {
  // On overflow the count goes to 5 rather than 0, so a long-running satellite does not look newly
  // started.
  new_state->recompute = old_state->recompute == 255 ? 5 : static_cast<uint8_t>(old_state->recompute + 1);
  const int64_t dt = (static_cast<int64_t>(new_state->ref_week) - old_state->ref_week) * 604800 +
                     new_state->ref_tow - old_state->ref_tow;
  // Needs two ephemeris states with nearby reference times. From 604790 in one week to 5 in the
  // next, dt is 15 and the states are continuous; an almanac on either side breaks the chain.
  const bool cont = new_state->kind == 1 && old_state->kind == 1 && dt >= -449 && dt <= 450;
  new_state->continuity = cont ? 0.0f : kDiscontinuous;
}

// Returns 1 when a full rebuild is needed. Those returns all come before the first write, so ages
// and states are then untouched.
int sv_orbit_age_update(sv_orbit_sched* sched, const orbit_step_time* st, const ruk_nav_config* cfg,
                        ruk_sv_table* t, sv_state_table* states) {
  if (!sched->valid) return 1;
  int64_t elapsed = static_cast<int64_t>(st->tow) - sched->last_tow;
  // Only a step into the next week is bridged: from 604799 to 0 gives -604799 + 604800 = 1. Any
  // other week change forces a rebuild.
  if (st->week == sched->last_week + 1) {
    elapsed += 604800;
  } else if (st->week != sched->last_week) {
    return 1;
  }
  if (elapsed < -10 || elapsed > 100) return 1;
  // A separate pass, so that no age has moved when one satellite calls for the rebuild. It also
  // bounds the later narrowing to int16_t.
  for (int i = 0; i < 32; ++i) {
    if (states->sv[i].kind != 0 && sched->age[i] + elapsed > 450) return 1;
  }
  sched->last_tow = st->tow;
  sched->last_week = st->week;
  for (int i = 0; i < 32; ++i) {
    sv_state& s = states->sv[i];
    if (s.kind == 0) continue;
    // The same gate as in sv_orbit_source, so a satellite that lost its data or was masked is
    // cleared at once instead of when it is next recomputed.
    if ((t->eph_state[i] == 0 && t->alm_flag[i] != 1) || cfg->sv_mask[i] != 0 || t->usable[i] != 1) {
      clear_state(&s);
      sched->age[i] = 0;
    } else {
      sched->age[i] = static_cast<int16_t>(sched->age[i] + elapsed);
    }
  }
  return 0;
}

void sv_orbit_full_update_tables(sv_orbit_sched* sched, orbit_step_time* st,
                                 const ruk_nav_config* cfg, ruk_sv_table* t, sv_state_table* states) {
  std::memset(sched, 0, sizeof *sched);
  for (sv_state& s : states->sv) {
    std::memset(&s, 0, sizeof s);
    s.continuity = kDiscontinuous;
  }
  // Leads are staggered so that satellites computed together do not all fall due together later.
  // Ephemerides take 15, 14 and so on to 0, then 15 again; almanacs take 60, 57 and so on to 3,
  // then 59.
  int le = 15, la = 60;
  bool any = false;
  for (int i = 0; i < 32; ++i) {
    sv_state& s = states->sv[i];
    sv_state_compute(i, le, la, &s, st, sched, cfg, t);
    if (st->kind == 1) {
      le = le == 0 ? 15 : le - 1;
    } else if (st->kind == 2) {
      la -= 3;
      if (la < 1) la = 59;
      const alm_raw ar = alm_from_slot(t->alm[i]);
      // A satellite with a healthy almanac and no ephemeris gets its bit set, so that
      // sv_orbit_step compares the first prediction with the state held until then.
      if (t->eph_state[i] == 0 && !in_mask(t->new_pred_mask, i) && (ar.words[2] & 0x1Fu) == 0) {
        set_bit(&t->new_pred_mask, i, true);
      }
    }
    if (st->kind == 1 || st->kind == 2) {
      // The model does not write continuity or recompute, so they are set here.
      s.continuity = kDiscontinuous;
      s.recompute = 0;
      any = true;
    }
  }
  // With no state at all, valid stays 0 and the next step tries the full rebuild again.
  if (any) {
    sched->valid = 1;
    sched->last_tow = st->tow;
    sched->last_week = st->week;
  }
}

void sv_orbit_select(int32_t elapsed, const sv_orbit_sched* sched, const ruk_sky_table* sky,
                     const ruk_nav_config* cfg, ruk_sv_table* t, const sv_state_table* states,
                     uint8_t marks[32]) {
  int limit = 32, eph_th = 5, alm_th = 60;
  // At short intervals the work is capped and the thresholds are high. After a longer gap there is
  // no effective cap and the thresholds fall to 5 and 60. A recompute count above 7 raises the cap
  // for one call and is then used up.
  if (elapsed <= 4) {
    limit = 8;
    if (t->orbit_recompute_count > 7) {
      limit = t->orbit_recompute_count;
      t->orbit_recompute_count = 0;
    }
    eph_th = 25;
    alm_th = 150;
  }
  int count = 0;
  for (int i = 0; i < 32; ++i) {
    marks[i] = 0;
    const sv_state& s = states->sv[i];
    const bool usable = t->usable[i] == 1 && cfg->sv_mask[i] == 0;
    // The first matching branch gives the reason, and a lower number survives the trimming below
    // longer, so the order of the branches is the priority.
    if (s.kind == 1 && sky->elevation[i] >= -2 && sched->age[i] > eph_th) {
      marks[i] = 1;
    } else if (in_mask(t->update_request_mask, i)) {
      marks[i] = 1;
    } else if (t->pred_verdict[i] == 1) {
      t->pred_verdict[i] = 0;
      marks[i] = 1;
    } else if (s.kind != 0 && sched->age[i] > alm_th) {
      marks[i] = 2;
    } else if (s.kind == 1) {
      continue;
    } else if (t->eph_state[i] != 0 && usable) {
      marks[i] = 3;
    } else if (s.kind == 0 && t->alm_flag[i] == 1 && usable) {
      marks[i] = 4;
    }
    if (marks[i]) ++count;
  }
  // Drops the highest reason first and, within a reason, the lowest index. With a limit of 8, five
  // marks of reason 1 and six of reason 4, three of the latter go.
  for (uint8_t reason = 4; reason >= 1 && count > limit; --reason) {
    for (int i = 0; i < 32 && count > limit; ++i) {
      if (marks[i] == reason) {
        marks[i] = 0;
        --count;
      }
    }
  }
  // Only satellites that kept their mark lose their request, so a trimmed request is still pending
  // at the next step.
  for (int i = 0; i < 32; ++i) {
    if (marks[i]) set_bit(&t->update_request_mask, i, false);
  }
}

int sv_orbit_pick_one(const sv_orbit_sched* sched, const ruk_sky_table* sky,
                      const sv_state_table* states) {
  int best = -1, weak = -1, alm_best = -1, any_best = -1;
  int best_age = 20, alm_age = 90, any_age = 90;
  for (int i = 0; i < 32; ++i) {
    const sv_state& s = states->sv[i];
    if (s.kind == 0) continue;
    const int age = std::abs(static_cast<int>(sched->age[i]));
    // Taken before the elevation test, so an old state below the horizon can still be picked as a
    // fallback.
    if (age > any_age) {
      any_age = age;
      any_best = i;
    }
    const int8_t el = sky->elevation[i];
    if (sky->sky_valid && !(el == -99 || el >= -2)) continue;
    if (s.kind == 1) {
      if (age > best_age) {
        best_age = age;
        best = i;
      }
      if (weak < 0 && sched->age[i] > 5) weak = i;
    } else if (s.kind == 2 && age > alm_age) {
      alm_age = age;
      alm_best = i;
    }
  }
  if (best >= 0) return best;
  // weak holds back the almanac choice here, but any_best still goes before it. weak is thus
  // returned only when no state has an absolute age above 90, and -1 means nothing qualified.
  if (weak < 0 && alm_best >= 0) return alm_best;
  if (any_best >= 0) return any_best;
  return weak;
}

void sv_orbit_step(sv_orbit_sched* sched, const ruk_gps_time* gps, ruk_sv_table* t,
                   const ruk_sky_table* sky, const ruk_nav_config* cfg, sv_state_table* states) {
  (void)gps;
  int16_t week = 0;
  double tow = 0;
  if (!Core_Get_GPS_Time(&week, &tow)) return;
  orbit_step_time st{week, static_cast<int32_t>(tow), 0};
  // Saved now because sv_orbit_age_update overwrites both fields when it succeeds.
  const int32_t prev_tow = sched->last_tow;
  const int16_t prev_week = sched->last_week;
  if (sv_orbit_age_update(sched, &st, cfg, t, states)) {
    sv_orbit_full_update_tables(sched, &st, cfg, t, states);
    return;
  }
  const int32_t elapsed = st.tow - prev_tow + (st.week == prev_week + 1 ? 604800 : 0);
  uint8_t marks[32];
  sv_orbit_select(elapsed, sched, sky, cfg, t, states, marks);
  bool none = true;
  for (uint8_t m : marks) none = none && m == 0;
  if (none) {
    const int k = sv_orbit_pick_one(sched, sky, states);
    if (k >= 0) marks[k] = 1;
  }
  // A predicted ephemeris is checked once against the SV's almanac.
  for (int i = 0; i < 32; ++i) {
    if (t->eph_state[i] != 2 || t->alm_mark[i] != 1 || in_mask(t->alm_checked_mask, i)) continue;
    // Set before the attempt, so a pair that cannot be decoded is not tried again.
    set_bit(&t->alm_checked_mask, i, true);
    sv_state pe{}, al{};
    int32_t alm_ref = 0;
    if (!predicted_and_almanac(i, &st, t, &pe, &al, &alm_ref)) continue;
    // Positions are in metres, so the two may differ by up to 5 km before the almanac state takes
    // over.
    if (vec_distance(pe.pos, al.pos, 3) > 5000.0) {
      states->sv[i] = al;
      t->eph_expired[i] = 1;
      nvrec_save_bad_sv(i + 1, alm_ref, 255);
    }
  }
  for (int i = 0; i < 32; ++i) {
    if (!marks[i]) continue;
    // A copy, since the old state is needed for the extrapolation and the continuity test after
    // the new one is computed.
    const sv_state old = states->sv[i];
    sv_state fresh{};
    // Each satellite gets its own copy because sv_state_compute writes the chosen kind into it.
    orbit_step_time cst = st;
    sv_state_compute(i, 15, 60, &fresh, &cst, sched, cfg, t);
    if (in_mask(t->new_pred_mask, i)) {
      if (t->eph_state[i] == 2 && fresh.kind != 0) {
        sv_state_ext moved{};
        // Brings the old state to the reference time of the new one, so that the distance shows
        // disagreement and not motion.
        if (sv_state_extrapolate(600, fresh.ref_week, fresh.ref_tow, 0, &old, &moved) &&
            vec_distance(moved.pos, fresh.pos, 3) > 5000.0) {
          const alm_raw ar = alm_from_slot(t->alm[i]);
          alm_params ap{};
          alm_decode(&ar, &ap);
          const int64_t ref = static_cast<int64_t>(ap.week) * 604800 + ap.toa;
          const int64_t now = static_cast<int64_t>(st.week) * 604800 + st.tow;
          // The prediction is dropped only if the almanac's reference time is within three days of
          // now; an older almanac is too weak as evidence.
          if (std::llabs(now - ref) <= 259200) drop_ephemeris(t, i);
        }
      }
      // Cleared even when no comparison was possible, so the check gets one chance per set bit.
      set_bit(&t->new_pred_mask, i, false);
    }
    if (fresh.kind == 1 || fresh.kind == 2) {
      sv_state_mark_continuity(&old, &fresh);
      sched->valid = 1;
    } else {
      clear_state(&fresh);
      sched->age[i] = 0;
    }
    states->sv[i] = fresh;
  }
  bool any = false;
  for (const sv_state& s : states->sv) any = any || s.kind != 0;
  // Recounted from the table, so losing the last state makes the next step a full rebuild.
  sched->valid = any ? 1 : 0;
}
