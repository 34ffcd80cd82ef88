/*
 * Decides whether the current fix may be reported, and as which type. Core_Get_Fix_Status gathers
 * the inputs from the engine context, and fix_status_decide puts them through ordered tests that
 * can lower the type to 4 or 0. Two marks in g_state last from call to call, so a result also
 * depends on earlier calls until fix_status_reset. The effects come back as flags, which the
 * caller turns into diagnostic bits and the time-change acknowledgement.
 */
#include "shell/engine/fix_status.h"

#include <cmath>

#include "shell/log/diag.h"
#include "shell/link/dtt_records.h"
#include "solution/engine_ctx.h"

namespace {

fix_status_state g_state;

bool status_a_nav(uint8_t a) { return a >= 1 && a <= 7; }

// Speed consistency: true when the fix must be withheld.
bool speed_inconsistent(const fix_status_in& in) {
  const float S = in.speed_h, D = std::fabs(in.pos_change), Va = in.vel_acc;
  const uint32_t T = in.tick, F = in.ttff_tick;
  // Comes before the settled test, so this condition withholds the fix however long ago the first
  // fix was.
  if (in.filter_status1 != 0 && S > 10.0f) return true;
  const uint32_t since = T - F;
  // Settled means that a first fix exists and that the waits in force are over: 15000 ticks with
  // aux_flag 1, 35000 with filter_status2 1. If both apply, 20000 ticks are not enough.
  const bool settled = F != 0 && (in.aux_flag != 1 || since >= 15000) && (in.filter_status2 != 1 || since >= 35000);
  if (settled || S <= 10.0f || in.height >= 3000.0) return false;
  // Without a first fix F is 0 and since is just the current tick, so the windows need the F test
  // as well.
  const bool within10 = F != 0 && since < 10000, within15 = F != 0 && since < 15000,
             within20 = F != 0 && since < 20000;
  if (D > 7.7f && in.filter_stage >= 1 && in.filter_stage <= 19) return true;
  if (within10 && (in.h_acc > 80.0f || in.v_acc > 80.0f) && in.range_acc > 95.0f && D > 5.0f) return true;
  if (within15 && D > 7.7f) return true;
  if (Va > 20.0f || (Va > 1.5f && ((T < 5000 && D > 4.0f) || (D > 1.0f && in.filter_status5 != 0)))) return true;
  if ((in.h_acc > 75.0f || in.v_acc > 75.0f) && in.range_acc > 100.0f && Va > 5.0f) return true;
  if (in.reset_pending && within20) return true;
  return in.time_changed != 0;
}

}  // namespace

int fix_status_decide(const fix_status_in& in, fix_status_state* st, uint32_t* type, fix_status_effects* fx) {
  uint32_t t = *type;
  bool lowered = false;
  auto set = [&](uint32_t v) {
    // Stays true once a test has lowered the type, even if forced_3d raises it again later.
    if (v < t) lowered = true;
    t = v;
  };
  const float H = in.h_acc, V = in.v_acc;
  const bool nav = status_a_nav(in.status_a);
  // 1. Vertical accuracy.
  if (t == 5 && V > (nav ? 3500.0f : 150.0f)) set(4);
  // 2. Horizontal accuracy by the solution status.
  if (nav) {
    if (H > 3000.0f) {
      set(0);
    } else if (in.meas_count == 0) {
      if (in.filter_status0 == 0) {
        // At 120 m the fix is withheld only without an a priori position, at 200 m also unless the
        // position is being reimposed, and above 300 m in every case.
        if (H > 100.0f && ((H > 150.0f && !in.reimposing) || in.apriori_pos == 0 || H > 300.0f)) set(0);
      } else if (H > 200.0f && in.coarse_start == 1) {
        set(0);
      }
    } else {
      if (in.coarse_start == 1 && in.meas_used < 5) {
        set(0);
        // The mark outlives this call: the 30 m limit below stays in force until this branch
        // writes the mark again or the state is reset.
        st->low_acc_mark = H < 300.0f && in.status_b == 1 ? 1 : 0;
      }
      if (st->low_acc_mark && H > 30.0f) set(0);
      if ((in.option_byte & 0x4) == 0 && H > 30.0f) set(0);
      // The limit that remains when the mark is clear and the option bit is set: 400 m passes
      // then, 501 m does not.
      if (H > 500.0f) set(0);
    }
  }
  // 3. First fix.
  if (in.aux_flag == 1 && in.ttff_tick == 0 &&
      (in.height < -400.0 || in.height > 18000.0 || (in.pos_acc > 150.0f && in.snapshot_inhibit == 0) ||
       (in.pos_acc > 500.0f && in.snapshot_inhibit == 1)))
    set(0);
  // 4. Withheld by the filter.
  if (in.withhold == 1) set(0);
  // 5. Speed consistency.
  if (speed_inconsistent(in)) {
    set(0);
    fx->diag12 = true;
  }
  if (in.time_changed) fx->ack_time_change = true;
  // 6. Filter conditions.
  if (in.bias_counter < 0 && in.coarse_start == 1) set(0);
  // Overrides the tests above, including those that set 0; the two groups that follow can still
  // withhold the fix.
  if (in.forced_3d) t = 5;
  if (in.fault_result == 1 || in.stored_height_valid < 0 || in.pos_ref_countdown > 0 || in.dgps_consistency == 1)
    set(0);
  // 7. Geometry.
  if (!st->geometry_off) {
    if (in.bad_geometry) {
      // Bit 28 is meant for geometry as the first cause, so it is not raised when an earlier test
      // has already lowered the type.
      if (!lowered) fx->diag28 = true;
      set(0);
    }
    if (t == 1) set(0);
    // The first type above 3 that gets this far switches the geometry tests off for later calls,
    // until the state is reset.
    if (t > 3) st->geometry_off = 1;
  }
  *type = t;
  return lowered ? 1 : 0;
}

int Core_Get_Fix_Status(uint32_t* type) {
  ruk_engine_ctx* ctx = Core_Get_Context();
  if (type == nullptr || ctx == nullptr || ctx->fix == nullptr || ctx->filter == nullptr) return 0;
  const ruk_fix_record* f = ctx->fix;
  // The decision starts from the current position record's fix type, not
  // from what the caller's variable held.
  *type = f->fix_type;
  fix_status_in in;
  in.tick = Core_Get_TTick();
  in.ttff_tick = ctx->filter->first_fix_tick;
  in.h_acc = f->pos_acc[2];
  in.v_acc = f->pos_acc[3];
  in.pos_acc = f->pos_acc[0];
  in.height = f->height;
  in.status_a = f->fix_status_a;
  in.status_b = f->fix_status_b;
  for (int i = 0; i < RUK_MAX_SV; ++i) {
    if (ctx->meas && ctx->meas->sv[i] != 0) ++in.meas_count;
    if (f->slot_used[i]) ++in.meas_used;
  }
  in.filter_status0 = ctx->filter->status[0];
  in.filter_status1 = ctx->filter->status[1];
  in.filter_status2 = ctx->filter->status[2];
  in.filter_status5 = ctx->filter->status[5];
  in.apriori_pos = f->status_bytes[0];
  in.coarse_start = f->coarse_pos_count != 0 ? 1 : 0;
  in.option_byte = dtt_fix_status_option();
  in.aux_flag = ctx->sv_table ? ctx->sv_table->aux_flag : 0;
  in.speed_h = f->speed_h;
  in.vel_acc = f->vel_acc;
  Core_Get_Reset_Pending(&in.reset_pending);
  Core_Get_Time_Changed(&in.time_changed);
  in.fault_result = f->fault_result;
  // The remaining filter items (withhold, forced 3-D, bias counter, stored
  // height, position reference, DGPS consistency, geometry, filter stage,
  // range accuracy, position change) are those of the navigation filter's
  // own state and stay neutral until it provides them.
  fix_status_effects fx;
  int r = fix_status_decide(in, &g_state, type, &fx);
  // These calls raise bits 12 and 28 but do not clear them; a later good fix leaves them set.
  if (fx.diag12) diag_set_bit(12, 1);
  if (fx.diag28) diag_set_bit(28, 1);
  if (fx.ack_time_change) Core_Ack_Time_Changed();
  return r;
}

int Core_Get_Fix_Mode(int* mode) {
  ruk_engine_ctx* ctx = Core_Get_Context();
  uint32_t t = ctx && ctx->fix ? ctx->fix->fix_type : 0;
  int r = Core_Get_Fix_Status(&t);
  // Types 5 and up give 3, type 4 gives 2, type 1 gives -1, and the others give 1. Without a
  // context t stays 0, so the mode is 1.
  if (mode) *mode = t >= 5 ? 3 : t == 4 ? 2 : t == 1 ? -1 : 1;
  // Unlike bits 12 and 28, this bit follows the result of the latest call in both directions.
  diag_set_bit(27, r);
  return r;
}

// Puts both lasting marks back to their initial state, so the geometry tests apply again.
void fix_status_reset() { g_state = fix_status_state{}; }
