#include "solution/rm/vtimer.h"

#include "shell/log/dbglog.h"
#include "shell/os/osal.h"
#include "shell/os/queue.h"
#include "solution/engine_ctx.h"
#include "solution/rm/power_ctl.h"
#include "solution/solution_hooks.h"

namespace {

constexpr int kPowerModeKey = 35;

struct vt_state {
  uint32_t users;
  uint8_t enabled;
  uint8_t abnormal;
  uint32_t period;
  uint32_t max_tick;
  uint32_t last_tick;
  uint32_t last_delta;
  uint8_t configured;
};
vt_state g_vt{};

bool post() { return ruk_set_param(kPowerModeKey, nullptr) == 0; }

bool alc_steps() { return (g_vt.users & VT_USER_ALC) && alc_is_enabled(); }

// One period, or until the controller's step `due` ms after the last tick
// when that is further away: a step between changes nothing, and whatever
// else a step reacts to arrives as an engine message, which ends the wait.
// The queue's wait runs on the boot-time clock, so a step that fell due
// while the system was suspended runs as soon as it resumes. A step due
// later ends the wait at the instant the uptime reaches its tick, so that
// the waits before one step share that deadline.
void wait_for_step(uint32_t due) {
  uint32_t wait = g_vt.period;
  if (due > wait) {
    // The work since the last tick (the pause of a sleep, say) has used
    // part of it. A clock behind the last tick has used none. On the
    // boot-time clock one reading gives both the time spent and the
    // deadline.
    timespec deadline;
    uint32_t now = 0;
    const bool boot_clock = ruk_uptime_deadline(g_vt.last_tick + due, &deadline, &now);
    if (!boot_clock) now = ruk_uptime_ms();
    const int32_t spent = static_cast<int32_t>(now - g_vt.last_tick);
    if (spent >= 0 && boot_clock) {
      ruk_queue_wait_until(deadline);
      return;
    }
    if (spent <= 0) wait = due;
    else wait = static_cast<uint32_t>(spent) < due ? due - static_cast<uint32_t>(spent) : 0;
  }
  ruk_queue_wait(wait);
}

}  // namespace

int vt_config(uint32_t period_ms) {
  g_vt = vt_state{};
  g_vt.max_tick = ruk_tick_max();
  if (g_vt.max_tick < 0x10000u) {
    rir_log(DBG_ALO, DBG_ERR, "VtCfgMx", "%s", "");
    return 0;
  }
  g_vt.period = period_ms < 20 ? 20 : (period_ms > 100 ? 100 : period_ms);
  rir_log(DBG_ALO, DBG_IF1, "VtCfgDb", "%u,%u,%u", period_ms, g_vt.period, g_vt.max_tick);
  g_vt.configured = 1;
  return 1;
}

int64_t vt_tick_diff(uint32_t now, uint32_t then) {
  if (now > g_vt.max_tick || then > g_vt.max_tick) {
    rir_log(DBG_ALO, DBG_ERR, "VtTikOv", "%u,%u,%u", g_vt.max_tick, now, then);
    return -1;
  }
  if (now < then) {
    rir_log(DBG_ALO, DBG_IF1, "VtTikBk", "%u,%u", now, then);
    return static_cast<int64_t>(now) + g_vt.max_tick - then;
  }
  return static_cast<int64_t>(now) - then;
}

int vt_start(uint32_t bits) {
  if (bits == 0) {
    rir_log(DBG_ALO, DBG_WRN, "VtSBmp0", "%s", "");
    return 0;
  }
  g_vt.users |= bits;
  rir_log(DBG_ALO, DBG_IF1, "VtBtMap", "%d,%d", static_cast<int>(bits), static_cast<int>(g_vt.users));
  if (g_vt.enabled) {
    rir_log(DBG_ALO, DBG_IF1, "VtAldyS", "%s", "");
    return 1;
  }
  g_vt.enabled = 1;
  g_vt.last_tick = ruk_uptime_ms();
  if (!post()) {
    rir_log(DBG_ALO, DBG_ERR, "VtMgTxF", "%s", "");
    g_vt.enabled = 0;
    g_vt.last_tick = 0;
    return 0;
  }
  rir_log(DBG_ALO, DBG_IF1, "VtSMgTx", "%s", "");
  return 1;
}

int vt_stop(uint32_t bits) {
  if (bits == 0) {
    rir_log(DBG_ALO, DBG_WRN, "VtTSmp0", "%s", "");
    return 0;
  }
  g_vt.users &= ~bits;
  rir_log(DBG_ALO, DBG_IF1, "Vt-Bmap", "%d,%d", static_cast<int>(bits), static_cast<int>(g_vt.users));
  if (g_vt.users == 0) {
    g_vt.enabled = 0;
    rir_log(DBG_ALO, DBG_IF1, "Vt--Dis", "%s", "");
    if (g_vt.abnormal) {
      rir_log(DBG_ALO, DBG_IF1, "VtClrAb", "%s", "");
      g_vt.abnormal = 0;
    }
  } else {
    rir_log(DBG_ALO, DBG_IF2, "VtStop1", "Stop one vtime, new bit map is: %d", static_cast<int>(g_vt.users));
  }
  return 1;
}

void vt_update() { vt_update_at(ruk_uptime_ms()); }

void vt_update_at(uint32_t now) {
  const int64_t d = vt_tick_diff(now, g_vt.last_tick);
  // A tick beyond the wrap value gives no usable delta: none elapsed.
  g_vt.last_delta = d < 0 ? 0 : static_cast<uint32_t>(d);
  g_vt.last_tick = now;
}

int vt_rearm() {
  if (!g_vt.enabled || g_vt.period == 0) {
    rir_log(DBG_ALO, DBG_IF1, "VtStatX", "%d,%d", g_vt.enabled, static_cast<int>(g_vt.period));
    return 0;
  }
  // The step at RTA's margin is not woken for: the wait runs on to the end
  // of the phase, and once it ends past that point (by a message or at the
  // end) the step runs first, with the tick it was due at, before any
  // message is handled.
  uint32_t margin = 0, due = 0;
  if (alc_steps()) {
    margin = alc_margin_due_ms();
    due = margin != 0 ? alc_phase_due_ms() : alc_next_due_ms();
  }
  wait_for_step(due);
  if (margin != 0) {
    const uint32_t at = g_vt.last_tick + margin;
    if (static_cast<int32_t>(ruk_uptime_ms() - at) >= 0) {
      vt_update_at(at);
      alc_step(Core_Get_Context());
    }
  }
  if (!post()) {
    rir_log(DBG_ALO, DBG_ERR, "VtMgSdF", "send vtmsg fail");
    rir_log(DBG_ALO, DBG_WRN, "VtSetAb", "%s", "");
    g_vt.abnormal = 1;
    if (alc_is_sleeping()) {
      rir_log(DBG_ALO, DBG_WRN, "VtBacNm", "%s", "");
      alc_config(0, 0, 0, 0, 0);
    }
  }
  return 1;
}

uint32_t vt_get_users() { return g_vt.users; }
uint32_t vt_get_last_delta() { return g_vt.last_delta; }
uint32_t vt_get_last_tick() { return g_vt.last_tick; }
uint32_t vt_get_period() { return g_vt.period; }
int vt_is_enabled() { return g_vt.enabled; }
int vt_is_abnormal() { return g_vt.abnormal; }
int vt_is_configured() { return g_vt.configured; }
void vt_set_configured(int on) { g_vt.configured = on ? 1 : 0; }
