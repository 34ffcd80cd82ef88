/*
 * Decides which channels may contribute to the epoch and what variance their measurements carry.
 * nav_select_measurements sets w->candidate, and the three *_all functions read it, so the
 * selection must run before them in an epoch. The pseudorange and Doppler fills gather their
 * inputs through nav_channel_err_in, while the delta-range fill takes the channel values directly.
 * Each model starts from a table indexed by the margin of C/N0 over the reference level and adds
 * penalties for short lock, low counts and weak signal.
 */
#include "solution/nav/nav_select.h"

#include "satdata/orbit/sv_state.h"
#include "solution/engine_ctx.h"

namespace {

constexpr float kPrNormal[16] = {5820, 5820, 5820, 5143, 3902, 3152, 2375, 1466,
                                 845,  367,  307,  234,  161,  88,   73,   49};
constexpr float kPrStrong[16] = {4900, 3844, 2025, 1444, 1024, 676, 441, 225,
                                 100,  49,   25,   16,   9,    4,   2,   1};
constexpr float kSourceVar[6] = {9, 4, 9, 16, 25, 100};
constexpr float kDr[16] = {17.41f, 17.41f, 17.41f, 15.08f, 11.83f, 7.98f, 5.99f,  4.65f,
                           2.08f,  1.32f,  0.79f,  0.33f,  0.23f,  0.084f, 0.027f, 0.02f};
constexpr float kFd[8] = {0.0225f, 0.01f, 0.0049f, 0.002025f, 0.0009f, 0.000625f, 0.0004f, 0.000225f};

// Turns the margin a - c - offset into a table index in 3 dB steps, held within 0..top. With a =
// 45, c = 30 and offset 6 the margin is 9 and the index 3.
int bin(int a, int c, int offset, int top) {
  int i = (a - c - offset) / 3;
  if (a - c - offset < 0) i = 0;
  return i < 0 ? 0 : (i > top ? top : i);
}

// Lock counters are scaled down on weak signals.
int scale_lock(int x, int a) {
  // A count of 800 at 25 dB-Hz is judged as 200, so a weak channel needs a longer lock to escape
  // the same penalty.
  if (a <= 21) return x / 8;
  if (a <= 25) return x / 4;
  if (a <= 29) return x / 2;
  return x;
}

}  // namespace

float pr_error_model(const nav_err_in* in, float* base_out) {
  const int i = bin(in->a, in->c, 6, 15);
  // Source values above 5 share the last entry. Index 3 with source 0 in the normal table gives
  // 5143 + 9 = 5152.
  const float base = (in->strong ? kPrStrong[i] : kPrNormal[i]) + kSourceVar[in->source < 6 ? in->source : 5];
  *base_out = base;
  float v = base;
  if (in->v > 5) v += in->v * 0.01f * 4.0f * kDr[i];
  if (in->u >= 101 && in->u <= 1598) {
    v += in->u <= 200 ? 100.0f : in->u <= 400 ? 25.0f : in->u <= 600 ? 9.0f : in->u <= 1000 ? 2.0f : 1.0f;
  }
  // The penalty shrinks as w grows: 50 adds 1400 and 64 adds nothing.
  if (in->w > 48) v += 6400.0f - 100.0f * in->w;
  const int r = scale_lock(in->r, in->a), t = scale_lock(in->t, in->a);
  // Cleared when a long r beside a very short t has already been charged, so that the ladder on r
  // below does not add a second penalty for the same channel.
  bool lock_step = true;
  if (t <= 399) {
    if (t >= 201) {
      v += 25.0f;
    } else if (t >= 31) {
      v += 100.0f;
    } else if (r > 400) {
      v += 35000.0f;
      lock_step = false;
    } else if (r > 100) {
      v += 32500.0f;
      lock_step = false;
    } else if (r > 30) {
      v += 10000.0f;
      lock_step = false;
    } else if (!in->corr_flag) {
      v += 90000.0f;
    }
  }
  if (lock_step && r <= 1599) {
    v += r > 1200 ? 1.0f : r >= 801 ? 9.0f : r >= 601 ? 36.0f : r >= 401 ? 100.0f
       : r >= 201 ? 256.0f : r >= 101 ? 625.0f : r >= 51 ? 1600.0f : r >= 6 ? 3600.0f
       : r >= 3 ? 22500.0f : 0.0f;
  }
  const int e = in->l - in->a - 3;
  // For e = 2 the flagged strong case adds 18, the other 36 + 50 = 86.
  if (e > 0) v += (in->flag && in->a > 34) ? 9.0f * e : 9.0f * e * e + 25.0f * e;
  const int d = in->b + 6 - in->a;
  if (d > 0) v += 5.0f * d * d * d;
  return v;
}

void dr_error_model(const nav_err_in* in, float pair[2]) {
  const int i = bin(in->a, in->c, 6, 15);
  pair[0] = kDr[i];
  float x = 0.0f;
  const int m = scale_lock(in->r, in->a);
  if (m < 1200) {
    x += m < 33 ? 16.0f : m <= 99 ? 9.0f : m <= 199 ? 4.0f : m <= 399 ? 1.0f : m <= 799 ? 0.16f : 0.04f;
  }
  if (in->w > 48 && in->w < 64) x += static_cast<float>(64 - in->w);
  if (in->w > 13) {
    if (in->u >= 101 && in->u <= 199) x += 0.36f;
    else if (in->u >= 200 && in->u <= 399) x += 0.16f;
    else if (in->u >= 400 && in->u <= 799) x += 0.04f;
  }
  const int e = in->l - in->a - 3;
  // The second factor equals e + 2, so e = 2 adds 2 * 4 * 0.05 = 0.4.
  if (e > 0) x += static_cast<float>(e * (in->l - in->a - 1)) * 0.05f;
  const int d = in->b + 6 - in->a;
  if (d > 0) x += 0.1f * d * d * d;
  pair[1] = x;
}

void fd_error_model(int a, int c, int lock, float pair[2]) {
  // With offset 18 the last entry is reached at a margin of 39 dB over the reference.
  pair[0] = kFd[bin(a, c, 18, 7)];
  pair[1] = lock < 30 ? 0.0025f : lock < 100 ? 0.0009f : lock < 200 ? 0.000225f : lock < 400 ? 0.0001f : 0.0f;
}

nav_err_in nav_channel_err_in(const nav_epoch_work* w, int k, uint32_t source) {
  const nav_channel_in& c = w->ch[k];
  // Value initialisation leaves the unassigned members zero or false, which selects the normal
  // table and skips the multipath term.
  nav_err_in in{};
  in.source = source;
  in.a = c.cn0;
  in.c = c.ref_cn0;
  in.r = c.lock_a;
  in.t = c.lock_b;
  in.u = c.track_count;
  in.l = c.cn0;
  in.b = 0;
  in.w = c.lock_grade;
  return in;
}

void pr_error_model_all(nav_epoch_work* w, uint32_t source) {
  for (int k = 0; k < NAV_CH; ++k) {
    // Cleared before the candidate test so that a channel that dropped out keeps no pair from an
    // earlier epoch.
    w->pr_model[k][0] = w->pr_model[k][1] = 0.0f;
    if (!w->candidate[k]) continue;
    const nav_err_in in = nav_channel_err_in(w, k, source);
    float base = 0.0f;
    const float total = pr_error_model(&in, &base);
    w->pr_model[k][0] = base;
    // Stored as the difference, so the two parts add up to the full variance.
    w->pr_model[k][1] = total - base;
  }
}

void dr_error_model_all(nav_epoch_work* w, uint32_t source) {
  for (int k = 0; k < NAV_CH; ++k) {
    w->dr_model[k][0] = w->dr_model[k][1] = 0.0f;
    if (!w->candidate[k]) continue;
    const nav_err_in in = nav_channel_err_in(w, k, source);
    dr_error_model(&in, w->dr_model[k]);
  }
}

void fd_error_model_all(nav_epoch_work* w) {
  for (int k = 0; k < NAV_CH; ++k) {
    w->fd_model[k][0] = w->fd_model[k][1] = 0.0f;
    if (w->candidate[k]) fd_error_model(w->ch[k].cn0, w->ch[k].ref_cn0, w->ch[k].locked_count, w->fd_model[k]);
  }
}

uint8_t nav_select_measurements(const sv_state_table* orbits, const uint8_t* flagged,
                                bool high_mask, uint32_t excl_mask,
                                const ruk_nav_filter_state* f, nav_epoch_work* w) {
  w->n_candidates = w->n_candidates_strong = 0;
  uint32_t best = 0;
  for (int k = 0; k < NAV_CH; ++k) {
    w->candidate[k] = 0;
    // Cleared for all three kinds before any rejection; the delta-range flag is not set again in
    // this function.
    w->kind[0].has_meas[k] = w->kind[1].has_meas[k] = w->kind[2].has_meas[k] = 0;
    const nav_channel_in& c = w->ch[k];
    const uint8_t n = c.sv;
    if (n < 1 || n > 32 || c.signal <= 9) continue;
    // high_mask takes precedence over a flagged SV, and that over the configured mask.
    const int mask = high_mask ? 40 : (flagged != nullptr && flagged[n - 1]) ? 9 : f->cn0_mask;
    if (c.cn0 < mask || !w->usable[k] || c.track_count < f->min_kind_sv) continue;
    if (orbits == nullptr || orbits->sv[n - 1].kind == 0) continue;
    if (excl_mask & (1u << k)) continue;
    // An elevation of -99 means unknown and passes. The status byte is read as signed, so the
    // elevation limit can be negative.
    if (w->elevation[k] != -99.0f && w->elevation[k] < static_cast<int8_t>(f->status[0])) continue;
    w->candidate[k] = 1;
    ++w->n_candidates;
    if (c.cn0 > 33) ++w->n_candidates_strong;
    if (c.signal > best) best = c.signal;
    w->kind[0].has_meas[k] = c.has_pr && c.signal > 8;
    // Candidates start at signal 10, but a Doppler needs 12, so a channel at 10 or 11 can offer
    // its pseudorange alone.
    w->kind[1].has_meas[k] = c.has_dopp && c.signal > 11;
  }
  w->selection_value = best;
  w->selection_result = w->n_candidates > 0;
  return w->selection_result;
}
