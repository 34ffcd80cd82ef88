// The fix-status gate and the reported fix mode.
#include <gtest/gtest.h>

#include "shell/log/diag.h"
#include "shell/engine/fix_status.h"
#include "solution/engine_ctx.h"

namespace {

// A settled 3-D fix: first fix long ago, measurements used, option bit 2 set.
fix_status_in good() {
  fix_status_in in;
  // The first fix lies 90000 ticks back. Rows that set ttff_tick to 0 instead describe a receiver
  // without a first fix, for which the height and speed checks in the table apply.
  in.tick = 100000;
  in.ttff_tick = 10000;
  in.h_acc = 10;
  in.v_acc = 15;
  in.pos_acc = 10;
  in.height = 100;
  in.status_a = 3;
  in.meas_count = 8;
  in.meas_used = 8;
  in.option_byte = 0x4;
  return in;
}

// The tweak is a plain function pointer, so the lambdas in the table cannot capture anything.
// lowered is the expected return value, kept apart from type_out because a forced fix can change
// the type without being lowered.
struct Case {
  const char* name;
  void (*tweak)(fix_status_in*);
  uint32_t type_in;
  uint32_t type_out;
  int lowered;
};

// Type 5 is a 3-D fix, 4 a 2-D fix and 0 no fix. Several rows come in pairs around one rule: V 200
// m drops to 2-D in status 0 but stays 3-D in status 3, and H 160 m without measurements is
// withheld while 120 m passes.
const Case kCases[] = {
    {"settled fix stays", [](fix_status_in*) {}, 5, 5, 0},
    {"V 200 m in status 0 gives 2-D", [](fix_status_in* i) { i->status_a = 0; i->v_acc = 200; }, 5, 4, 1},
    {"V 200 m in status 3 stays 3-D", [](fix_status_in* i) { i->v_acc = 200; }, 5, 5, 0},
    {"H 3001 m in status 3 withheld", [](fix_status_in* i) { i->h_acc = 3001; }, 5, 0, 1},
    {"H 40 m without option bit 2", [](fix_status_in* i) { i->option_byte = 0; i->h_acc = 40; }, 5, 0, 1},
    {"H 501 m with option bit 2", [](fix_status_in* i) { i->h_acc = 501; }, 5, 0, 1},
    {"coarse start with 4 used", [](fix_status_in* i) { i->coarse_start = 1; i->meas_used = 4; }, 5, 0, 1},
    {"no measurements, H 160 m, not re-imposed",
     [](fix_status_in* i) { i->meas_count = 0; i->h_acc = 160; i->apriori_pos = 1; }, 5, 0, 1},
    {"no measurements, H 120 m with a-priori position",
     [](fix_status_in* i) { i->meas_count = 0; i->h_acc = 120; i->apriori_pos = 1; }, 5, 5, 0},
    {"first fix above 18000 m",
     [](fix_status_in* i) { i->aux_flag = 1; i->ttff_tick = 0; i->height = 18001; }, 5, 0, 1},
    {"withheld by the filter", [](fix_status_in* i) { i->withhold = 1; }, 4, 0, 1},
    {"fast and unsettled, time changed",
     [](fix_status_in* i) { i->ttff_tick = 0; i->speed_h = 20; i->time_changed = 1; }, 5, 0, 1},
    {"fast but high up", [](fix_status_in* i) { i->ttff_tick = 0; i->speed_h = 20; i->height = 3000; }, 5, 5, 0},
    {"fast with velocity accuracy 21",
     [](fix_status_in* i) { i->ttff_tick = 0; i->speed_h = 20; i->vel_acc = 21; }, 5, 0, 1},
    {"forced 3-D is not lowered", [](fix_status_in* i) { i->forced_3d = 1; }, 4, 5, 0},
    {"position replaced by fault detection", [](fix_status_in* i) { i->fault_result = 1; }, 5, 0, 1},
    {"bad geometry", [](fix_status_in* i) { i->bad_geometry = 1; }, 5, 0, 1},
    {"type 1 becomes 0", [](fix_status_in*) {}, 1, 0, 1},
};

TEST(FixStatus, GateTable) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    fix_status_in in = good();
    c.tweak(&in);
    // The state is new for each row, because the decision leaves marks in it that change later
    // results. With a shared one the rows would depend on their order.
    fix_status_state st;
    fix_status_effects fx;
    uint32_t t = c.type_in;
    EXPECT_EQ(fix_status_decide(in, &st, &t, &fx), c.lowered);
    EXPECT_EQ(t, c.type_out);
  }
}

TEST(FixStatus, EffectsAndStateAcrossEpochs) {
  fix_status_state st;
  // The speed-consistency withhold sets diagnostic bit 12 and acknowledges the time change.
  fix_status_in in = good();
  in.ttff_tick = 0;
  in.speed_h = 20;
  in.time_changed = 1;
  fix_status_effects fx;
  uint32_t t = 5;
  fix_status_decide(in, &st, &t, &fx);
  EXPECT_TRUE(fx.diag12);
  EXPECT_TRUE(fx.ack_time_change);
  EXPECT_FALSE(fx.diag28);

  // Bad geometry on a fix not lowered before: bit 28. A fix above 3 switches
  // the geometry check off for the epochs after it.
  in = good();
  in.bad_geometry = 1;
  // The effects are emptied so that diag28 must come from this call and not from the one before.
  fx = {};
  t = 5;
  fix_status_decide(in, &st, &t, &fx);
  EXPECT_TRUE(fx.diag28);
  in.bad_geometry = 0;
  t = 5;
  fix_status_decide(in, &st, &t, &fx);
  EXPECT_EQ(st.geometry_off, 1);
  in.bad_geometry = 1;
  t = 5;
  // The bad geometry that lowered the fix two calls earlier now passes, because the good fix in
  // between set geometry_off in the same state.
  EXPECT_EQ(fix_status_decide(in, &st, &t, &fx), 0);
  EXPECT_EQ(t, 5u);

  // The low-accuracy mark of a coarse start withholds later fixes above 30 m.
  fix_status_state s2;
  in = good();
  in.coarse_start = 1;
  in.meas_used = 4;
  in.h_acc = 20;
  in.status_b = 1;
  t = 5;
  fix_status_decide(in, &s2, &t, &fx);
  EXPECT_EQ(s2.low_acc_mark, 1);
  in.coarse_start = 0;
  // With option bit 2 set, 31 m is far below the 501 m that the table withholds. The fix is
  // dropped here because of the mark kept in s2 from the coarse start, even though coarse_start
  // itself is off again.
  in.h_acc = 31;
  in.option_byte = 0x4;
  t = 5;
  fix_status_decide(in, &s2, &t, &fx);
  EXPECT_EQ(t, 0u);
}

TEST(FixStatus, FixModeFromTheContext) {
  ruk_engine_ctx* ctx = Core_Context_Bind();
  struct M {
    uint32_t type;
    float v_acc;
    int mode;
    int lowered;
  };
  // Modes 3, 2 and 1 stand for 3-D, 2-D and no fix. The second entry enters as type 5 but has V
  // 200 m in status 0, so it is reported as 2-D and counts as lowered; a fix that is 2-D from the
  // start does not.
  for (const M& m : {M{5, 10, 3, 0}, M{5, 200, 2, 1}, M{4, 10, 2, 0}, M{0, 10, 1, 0}}) {
    // This path keeps its state between calls, unlike the tests above that pass their own, so it
    // is reset for each entry.
    fix_status_reset();
    ctx->fix->fix_type = m.type;
    ctx->fix->fix_status_a = 0;
    ctx->fix->pos_acc[2] = 10;
    ctx->fix->pos_acc[3] = m.v_acc;
    ctx->filter->first_fix_tick = 1;
    int mode = 0;
    EXPECT_EQ(Core_Get_Fix_Mode(&mode), m.lowered);
    EXPECT_EQ(mode, m.mode);
    // Diagnostic bit 27 must follow the return value in both directions: set for a lowered fix and
    // clear again for the next one that is not.
    EXPECT_EQ(diag_get_bit(27), m.lowered);
  }
}

}  // namespace
