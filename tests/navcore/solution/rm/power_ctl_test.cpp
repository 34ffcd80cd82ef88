// Power-mode controller: the host payload checks, the configuration of the
// three modes, and the duty cycle stepped by the virtual timer's deltas.
#include "solution/rm/power_ctl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "satdata/nvrec.h"
#include "shell/host/port.h"
#include "shell/link/chip_link.h"
#include "shell/os/events.h"
#include "shell/os/osal.h"
#include "shell/os/queue.h"
#include "solution/engine_ctx.h"
#include "solution/rm/vtimer.h"
#include "solution/solution_hooks.h"

namespace {

void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

using Clock = std::chrono::steady_clock;

// Milliseconds since t0.
long long waited_ms(Clock::time_point t0) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

void drain_queue() {
  while (ruk_queue_count() > 0) {
    ruk_msg* m = nullptr;
    if (ruk_msg_recv(&m) == 0 && m) ruk_msg_free(m);
  }
}

TEST(PowerModeChecks, CommandPayloads) {
  const struct {
    uint32_t w[5];
    int ok;
  } cases[] = {
      {{0, 0, 0, 0, 0}, 1},
      {{9, 0, 0, 0, 0}, 1},
      {{1, 3000, 12000, 0, 0}, 1},
      {{1, 999, 12000, 0, 0}, 0},
      {{1, 3000, 999, 0, 0}, 0},
      {{1, 3000, 2592000001u, 0, 0}, 0},
      {{1, 3000, 12000, 18000, 72000}, 1},
      {{1, 3000, 12000, 2000, 72000}, 0},   // long on below on
      {{1, 3000, 12000, 18000, 0}, 0},      // only one long value
      {{1, 3000, 12000, 500, 72000}, 0},    // long value below 1000
      {{2, 3000, 12000, 0, 0}, 0},
  };
  for (const auto& c : cases) {
    uint8_t p[20];
    for (int i = 0; i < 5; ++i) put32(p + 4 * i, c.w[i]);
    EXPECT_EQ(alc_config_valid(p), c.ok) << c.w[0] << "," << c.w[1] << "," << c.w[2] << "," << c.w[3] << ","
                                         << c.w[4];
  }
  const struct {
    uint8_t svs, signal;
    uint32_t max_ms, interval;
    int ok;
  } rta[] = {{1, 25, 40000, 0, 1}, {4, 30, 180000, 3600000, 1}, {0, 30, 180000, 0, 0}, {5, 30, 180000, 0, 0},
             {2, 24, 180000, 0, 0}, {2, 31, 180000, 0, 0}, {2, 27, 39999, 0, 0}, {2, 27, 180001, 0, 0},
             {2, 27, 60000, 3600001, 0}};
  for (const auto& c : rta) {
    uint8_t p[12] = {c.svs, c.signal};
    put32(p + 4, c.max_ms);
    put32(p + 8, c.interval);
    EXPECT_EQ(alc_rta_params_valid(p), c.ok) << int(c.svs) << "," << int(c.signal) << "," << c.max_ms;
  }
}

class PowerMode : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ruk_queue_init();
    ruk_event_create(RUK_EVENT_RUK_QUEUE);
    ports_init();
  }
  void SetUp() override {
    char tmpl[] = "/tmp/ncpmcXXXXXX";
    dir_ = mkdtemp(tmpl);
    ruk_port_cfg ports{};
    std::snprintf(ports.nv_file, sizeof(ports.nv_file), "%s/nv.dat", dir_.c_str());
    ruk_port_configure(nullptr, &ports);
    ctx_ = Core_Context_Bind();
    ctx_->nav_config->fix_interval = 1000;
    vt_config(20);
    alc_init();
  }
  void TearDown() override {
    alc_config(ALC_TYPE_NORMAL, 0, 0, 0, 0);
    drain_queue();
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  // One power-mode message `ms` after the last.
  void step(uint32_t ms) {
    vt_update_at(vt_get_last_tick() + ms);
    alc_step(Core_Get_Context());
  }

  std::string dir_;
  ruk_engine_ctx* ctx_ = nullptr;
};

TEST_F(PowerMode, PeriodicSubModeFollowsTheOffDuration) {
  EXPECT_EQ(alc_config(ALC_TYPE_PERIODIC, 999, 20000, 0, 0), 0);
  EXPECT_EQ(alc_is_enabled(), 0) << "a refused configuration leaves normal mode";
  const struct {
    uint32_t off, sub;
  } cases[] = {{20000, 2}, {20001, 3}, {300000, 3}, {300001, 4}};
  for (const auto& c : cases) {
    ASSERT_EQ(alc_config(ALC_TYPE_PERIODIC, 1000, c.off, 0, 0), 1);
    EXPECT_EQ(alc_get_record()->settings.sub_mode, c.sub) << c.off;
    EXPECT_EQ(alc_get_record()->settings.stop_state_change, 1) << "no long pair: the cycle never switches";
  }
  ASSERT_EQ(alc_config(ALC_TYPE_PERIODIC, 3000, 12000, 18000, 72000), 1);
  EXPECT_EQ(alc_get_record()->settings.stop_state_change, 0);
  EXPECT_EQ(alc_config(5, 3000, 12000, 0, 0), 0);
  EXPECT_EQ(alc_get_record()->settings.on_ms, 3000u) << "the mode in force stays";
}

TEST_F(PowerMode, AutoModeStartsFromTheFastestPair) {
  ASSERT_EQ(alc_config(ALC_TYPE_AUTO, 0, 0, 0, 0), 1);
  const alc_settings& s = alc_get_record()->settings;
  EXPECT_EQ(s.on_ms, 3000u);
  EXPECT_EQ(s.off_ms, 10000u);
  EXPECT_EQ(s.detection, 1);
  EXPECT_EQ(s.stop_state_change, 1);
  EXPECT_EQ(alc_get_record()->ed.state, 4u);
  EXPECT_EQ(alc_is_enabled(), 1);
  EXPECT_EQ(vt_get_users() & VT_USER_ALC, VT_USER_ALC);
}

TEST_F(PowerMode, DutyCycleAlternatesOnTheTimerDeltas) {
  ASSERT_EQ(alc_config(ALC_TYPE_PERIODIC, 3000, 12000, 0, 0), 1);
  const pmc_record& d = alc_get_record()->pmc;
  for (int i = 0; i < 5; ++i) step(500);
  EXPECT_EQ(alc_is_sleeping(), 0);
  EXPECT_EQ(d.remaining_ms, 500u);
  // A delta beyond the remaining time ends the phase at 0, not below.
  step(2000);
  EXPECT_EQ(alc_is_sleeping(), 1);
  EXPECT_EQ(d.remaining_ms, 12000u);
  uint32_t status[13];
  EXPECT_EQ(alc_get_status(status), 0) << "nothing to report while asleep";
  for (int i = 0; i < 11; ++i) step(1000);
  EXPECT_EQ(alc_is_sleeping(), 1);
  step(1000);
  EXPECT_EQ(alc_is_sleeping(), 0);
  EXPECT_EQ(d.cycles, 1u);
  EXPECT_EQ(d.remaining_ms, 3000u);
  ASSERT_EQ(alc_get_status(status), 1);
  EXPECT_EQ(status[1], 1u);
  EXPECT_EQ(status[4], 3000u);
  EXPECT_EQ(status[6], 12000u) << "the last off-phase";
  EXPECT_EQ(status[7], 2u);

  // An RTA extension lengthens the on-phase; a shortening ends it early.
  alc_get_record()->pmc.rta_remaining_ms = 4000;
  step(1000);
  EXPECT_EQ(d.remaining_ms, 6000u);
  alc_get_record()->pmc.rta_remaining_ms = -10000;
  step(0);
  EXPECT_EQ(alc_is_sleeping(), 1);

  // Normal mode wakes the chip and stops the timer's user.
  ASSERT_EQ(alc_config(ALC_TYPE_NORMAL, 0, 0, 0, 0), 1);
  EXPECT_EQ(alc_is_sleeping(), 0);
  EXPECT_EQ(alc_is_enabled(), 0);
  EXPECT_EQ(vt_get_users(), 0u);
}

// The timer between two steps: one period is enough only near a change by
// time; otherwise it waits for the next such change, and a queued message
// ends the wait at once.
TEST_F(PowerMode, TimerWaitsForTheNextStepByTimeOrAMessage) {
  EXPECT_EQ(alc_next_due_ms(), 0u) << "no duty cycle";
  ASSERT_EQ(alc_config(ALC_TYPE_PERIODIC, 3000, 12000, 0, 0), 1);
  EXPECT_EQ(alc_next_due_ms(), 1820u) << "one period past RTA's margin before the end";
  step(1820);
  EXPECT_EQ(alc_get_record()->pmc.rta_active, 1);
  EXPECT_EQ(alc_next_due_ms(), 1180u);
  step(1180);
  ASSERT_EQ(alc_is_sleeping(), 1);
  EXPECT_EQ(alc_next_due_ms(), 12000u);

  drain_queue();
  Clock::time_point t0 = Clock::now();
  ASSERT_EQ(vt_rearm(), 1);
  EXPECT_GE(waited_ms(t0), 990) << "an empty queue: the longest wait, not one period";
  EXPECT_EQ(ruk_queue_count(), 1) << "then the next power-mode message";
  t0 = Clock::now();
  ASSERT_EQ(vt_rearm(), 1);
  EXPECT_LT(waited_ms(t0), 900) << "a queued message ends the wait";
  EXPECT_EQ(ruk_queue_count(), 2);
}

// The step at RTA's margin only marks RTA active: the timer does not wake for
// it but waits on to the end of the phase, and a wait that ends past the
// margin point runs that step first, at the tick it was due, before the
// message that ended the wait is handled.
TEST_F(PowerMode, RtaMarginStepRunsLateAtItsOwnTick) {
  ASSERT_EQ(alc_config(ALC_TYPE_PERIODIC, 3000, 12000, 0, 0), 1);
  const pmc_record& d = alc_get_record()->pmc;
  const struct {
    uint32_t ago;
    bool margin_step;
  } cases[] = {{1000, false}, {1700, false}, {1820, true}, {2500, true}};
  for (const auto& c : cases) {
    alc_get_record()->pmc.rta_active = 0;
    alc_get_record()->pmc.remaining_ms = 3000;
    const uint32_t last = ruk_uptime_ms() - c.ago;
    vt_update_at(last);
    drain_queue();
    ASSERT_EQ(ruk_set_param(35, nullptr), 0) << "a message that ends the wait at once";
    ASSERT_EQ(vt_rearm(), 1);
    EXPECT_EQ(ruk_queue_count(), 2) << c.ago;
    EXPECT_EQ(d.rta_active, c.margin_step ? 1 : 0) << c.ago;
    EXPECT_EQ(vt_get_last_tick(), c.margin_step ? last + 1820 : last) << c.ago;
    EXPECT_EQ(d.remaining_ms, c.margin_step ? 1180u : 3000u) << c.ago;
  }

  // An empty queue: the wait passes the margin point and ends with the phase.
  alc_get_record()->pmc.rta_active = 0;
  alc_get_record()->pmc.remaining_ms = 3000;
  const uint32_t last = ruk_uptime_ms() - 1800;
  vt_update_at(last);
  drain_queue();
  const Clock::time_point t0 = Clock::now();
  ASSERT_EQ(vt_rearm(), 1);
  EXPECT_GE(waited_ms(t0), 1150) << "not woken at the margin point, 20 ms on";
  EXPECT_EQ(d.rta_active, 1);
  EXPECT_EQ(vt_get_last_tick(), last + 1820);
  EXPECT_EQ(alc_next_due_ms(), 1180u) << "the end of the phase is the next step, due now";
  EXPECT_EQ(ruk_queue_count(), 1);
}

// A whole off-phase is one wait, due from the tick of the step that began it:
// the time a step's own work took (the pause of a sleep) is not waited again.
TEST_F(PowerMode, OffPhaseIsOneWaitDueFromItsTick) {
  ASSERT_EQ(alc_config(ALC_TYPE_PERIODIC, 1000, 2500, 0, 0), 1);
  step(1000);
  ASSERT_EQ(alc_is_sleeping(), 1);
  ASSERT_EQ(alc_next_due_ms(), 2500u);
  drain_queue();
  Clock::time_point t0 = Clock::now();
  ASSERT_EQ(vt_rearm(), 1);
  EXPECT_GE(waited_ms(t0), 2490) << "the whole off-phase";
  drain_queue();

  vt_update_at(ruk_uptime_ms());
  ruk_sleep_ms(1000);
  t0 = Clock::now();
  ASSERT_EQ(vt_rearm(), 1);
  const auto rest = waited_ms(t0);
  EXPECT_GE(rest, 1400);
  EXPECT_LT(rest, 2200) << "the second since the tick is not waited again";
  EXPECT_EQ(ruk_queue_count(), 1);
}

// The sleep's pause: the step that stops the chip returns with the NV image
// saved, and the timer's next wait, even one that a queued message ends at
// once, ends no sooner than 100 ms after the switch; the wait after it is
// not held.
TEST_F(PowerMode, SleepPauseIsTakenByTheNextWait) {
  ASSERT_EQ(alc_config(ALC_TYPE_PERIODIC, 1000, 2500, 0, 0), 1);
  drain_queue();
  const std::string nv = dir_ + "/nv.dat";
  const Clock::time_point t0 = Clock::now();
  step(1000);
  ASSERT_EQ(alc_is_sleeping(), 1);
  EXPECT_LT(waited_ms(t0), 90) << "the step itself does not pause";
  struct stat st {};
  EXPECT_EQ(stat(nv.c_str(), &st), 0) << "saved before the pause";
  EXPECT_GT(st.st_size, 0);
  vt_update_at(ruk_uptime_ms());
  ASSERT_EQ(ruk_set_param(35, nullptr), 0);
  ASSERT_EQ(vt_rearm(), 1);
  EXPECT_GE(waited_ms(t0), 100) << "held to the end of the pause";
  EXPECT_EQ(ruk_queue_count(), 2);
  const Clock::time_point t1 = Clock::now();
  ASSERT_EQ(vt_rearm(), 1);
  EXPECT_LT(waited_ms(t1), 50) << "the wait after it is not held";
}

// A wait for a step ends when the uptime reaches the step's tick, whether
// it follows a wait that a message ended or not.
TEST_F(PowerMode, WaitForAStepEndsAtItsTick) {
  ASSERT_EQ(alc_config(ALC_TYPE_PERIODIC, 1000, 2500, 0, 0), 1);
  step(1000);
  ASSERT_EQ(alc_is_sleeping(), 1);
  const uint32_t last = ruk_uptime_ms() - 2250;
  vt_update_at(last);
  drain_queue();
  ASSERT_EQ(ruk_set_param(35, nullptr), 0);
  ASSERT_EQ(vt_rearm(), 1);
  EXPECT_EQ(ruk_queue_count(), 2) << "ended by the message";
  drain_queue();
  ASSERT_EQ(vt_rearm(), 1);
  const uint32_t end = ruk_uptime_ms();
  EXPECT_GE(static_cast<int32_t>(end - (last + 2500)), 0) << "not before the tick";
  EXPECT_LT(static_cast<int32_t>(end - (last + 2500)), 150);
  EXPECT_EQ(ruk_queue_count(), 1);
}

// RTA: an on-phase in which well-tracked SVs of the solution still lack
// their ephemerides is extended by the longest RTA time; once all of them
// hold one, with the position stored at the fix's second, it ends at once.
TEST_F(PowerMode, RtaExtendsAnOnPhaseUntilTheEphemeridesAreHeld) {
  ASSERT_EQ(alc_config(ALC_TYPE_PERIODIC, 3000, 12000, 0, 0), 1);
  ruk_engine_ctx* c = ctx_;
  c->run_state = RUN_RUNNING;
  c->gps_time->week = 2100;
  c->gps_time->tow = 60000.5;
  c->gps_time->time_status = 11;
  c->fix->fix_type = 5;
  // Five strong channels; the fix holds SVs 3 to 6 in other slots than
  // their channels, and SV 7 in a slot it does not use.
  for (int k = 0; k < 5; ++k) {
    const int sv = 3 + k;
    c->meas->sv[k] = static_cast<uint8_t>(sv);
    c->meas->lock_grade[k] = 60;
    c->meas->cn0[k] = 40;
    c->meas->lock_ms_a[k] = 100;
    c->meas->cont_ms[k] = 10000;
    c->filter->chan_epochs[k] = 20;
    c->fix->slot_sv[k] = static_cast<uint8_t>(k < 4 ? 6 - k : sv);
    c->fix->slot_used[k] = k < 4 ? 1 : 0;
    c->sky->elevation[sv - 1] = 30;
    c->sv_table->eph_state[sv - 1] = 0;
  }
  // A new solution one second on.
  auto solution = [&] {
    c->fix->tick += 1000;
    c->gps_time->tow += 1.0;
    step(1000);
  };
  const pmc_record& d = alc_get_record()->pmc;
  solution();
  EXPECT_EQ(d.rta_substate, 1u);
  EXPECT_EQ(d.rta_mask, 0x3Cu) << "SVs 3 to 6";
  EXPECT_EQ(d.remaining_ms, 3000u + 180000u - 1000u);
  for (int i = 0; i < 5; ++i) solution();
  EXPECT_EQ(alc_is_sleeping(), 0) << "still collecting";
  EXPECT_EQ(d.remaining_ms, 177000u);
  EXPECT_EQ(alc_get_record()->settings.rta_done, 0);

  for (int k = 0; k < 4; ++k) {
    c->sv_table->eph_state[3 + k - 1] = 1;
    c->sv_table->eph_expired[3 + k - 1] = 0;
  }
  const double llh[3] = {0.6, 2.4, 40.0};
  ASSERT_EQ(nvrec_save_position(1, 5, Core_Get_GPS_Seconds() + 1, llh), 1);
  solution();
  EXPECT_EQ(alc_is_sleeping(), 1) << "the on-phase ended early";
  EXPECT_EQ(d.remaining_ms, 12000u);
  EXPECT_EQ(alc_get_record()->settings.rta_done, 1);
}

}  // namespace
