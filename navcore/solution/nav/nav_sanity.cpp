#include "solution/nav/nav_sanity.h"

#include <cmath>

#include "satdata/nvrec.h"
#include "solution/engine_ctx.h"
#include "solution/nav_math/local_frame.h"

void nav_position_sanity(ruk_nav_filter_state* f, nav_epoch_work* w) {
  const uint32_t npr = w->kind[0].n_used;
  const nav_constraint& hz = w->con[NC_HORIZ];
  const bool fixed = f->first_fix_tick != 0;
  // Before the first fix: a solution without a fix that no position holds
  // (or that few ranges carry after 35 s) and no usable position record
  // starts over.
  if (!fixed && w->fix_code == 0 && !f->reset_request) {
    const bool late = f->started && w->tick - f->start_tick > 35000;
    const bool weak_record = !hz.active || hz.var[0] > 9e8f;
    if ((!w->pos_held || (npr < 7 && late)) && weak_record) {
      f->reset_request = 1;
      f->reset_reason = NAV_RESET_UNHELD;
    }
  }
  // Against the stored last position.
  uint8_t type = 0;
  int32_t stored_time = 0;
  double stored[3] = {};
  const bool have_stored = nvrec_load_position(&type, &stored_time, stored) == 1 && w->week >= 1025;
  const double here[2] = {w->pvt.llh[0], w->pvt.llh[1]};
  const float d2 = have_stored ? llh_hdist2(here, stored, w->pvt.cos_lat) : 0.0f;
  if (have_stored) {
    const int64_t now = static_cast<int64_t>(w->week) * 604800 + static_cast<int64_t>(std::floor(w->tow));
    const int64_t age = now - stored_time;
    if (npr >= 3 && hz.active && hz.applied == 1 && d2 > 2.025e5f) f->pos_ref_countdown = 196;
    if (age < -30 || age > 180 || d2 > 9e6f) {
      f->stored_pos_stale = 1;
      f->pos_ref_countdown = 196;
    }
  }
  if (npr >= 4) {
    f->pos_ref_countdown = 0;
  } else if (f->pos_ref_countdown > 0) {
    --f->pos_ref_countdown;
  }
  // A time residual beyond 80 ms before the first fix, with weak geometry or
  // far from the stored position.
  if (w->time_class < 8 && !fixed && f->dyn_mode < 5 && w->conv[2] && std::fabs(f->corr[2]) > 80.0f) {
    const bool far = have_stored && d2 > 6400.0f;
    if (npr < 6 || far) f->time_suspect = 1;
  }
}
