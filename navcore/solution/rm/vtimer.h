// Virtual timer of the power modes: while a user needs timing the engine
// thread posts itself the power-mode message every period and measures the
// uptime between two messages, across the wrap of the 32-bit millisecond
// counter. Engine thread only.
#pragma once

#include <cstdint>

// User bit of the power-mode controller.
constexpr uint32_t VT_USER_ALC = 1u;

// Resets the state; the period is held to 20..100 ms. 0 when the counter's
// wrap value is below 0x10000 ("VtCfgMx").
int vt_config(uint32_t period_ms);
// Adds users; the first start posts the first message. 0 for no bits or a
// failed post.
int vt_start(uint32_t bits);
// Removes users; the last one stops the posting. 0 for no bits.
int vt_stop(uint32_t bits);
// Takes the uptime: the delta since the last tick, and the new tick.
void vt_update();
// The same with the uptime given.
void vt_update_at(uint32_t now);
// Waits one period (or until the controller's next step by time when that is
// further away, on the boot-time clock; shorter when a message arrives in
// the engine queue) and posts the next message; 0 while disabled. The step
// at RTA's margin is not waited for: it runs here, at the tick it was due,
// once the wait ends past it, before the engine handles anything. A failed
// post marks the timer abnormal and, in an off-phase, returns the power mode
// to normal, which wakes the chip.
int vt_rearm();
// Milliseconds from `then` to `now` across a wrap; -1 when either exceeds
// the counter's wrap value.
int64_t vt_tick_diff(uint32_t now, uint32_t then);

uint32_t vt_get_users();
uint32_t vt_get_last_delta();
uint32_t vt_get_last_tick();
uint32_t vt_get_period();
int vt_is_enabled();
int vt_is_abnormal();
int vt_is_configured();
void vt_set_configured(int on);
