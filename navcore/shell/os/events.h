// Numbered events of the port layer: a mutex and a condition each (and two
// descriptors for limited waits, made at the first), without a stored state.
// A signal given while nobody waits is lost; a waiter wakes once per signal
// or spuriously. 0 engine queue, 1 ephemeris-extension thread, 2 agent
// queue. The events exist for the whole process; create and destroy only
// check the index. Callable from any thread.
#pragma once

#include <time.h>

#include <cstdint>

enum { RUK_EVENT_COUNT = 3 };
enum { RUK_EVENT_RUK_QUEUE = 0, RUK_EVENT_HRZ = 1, RUK_EVENT_AGT_QUEUE = 2 };

int ruk_event_create(int n);   // 0, or -1 for a bad index
int ruk_event_destroy(int n);  // 0, or -1 for a bad index
int ruk_event_wait(int n);     // waits once; 0, or -1 when a platform call failed
int ruk_event_signal(int n);   // signals once; 0, or -1 when a platform call failed

// Waits once unless ready(arg) holds, testing it under the event's own mutex,
// so that a signal given after the caller's own test and before the wait is
// not lost (ready must be safe to call without other locks). 0 or -1.
int ruk_event_wait_unless(int n, bool (*ready)(void*), void* arg);
// The same with a limit: waits until ready(arg) holds, or the boot-time
// clock (CLOCK_BOOTTIME, which counts time suspended) reaches
// `boot_deadline`; a deadline that passed while the system slept ends the
// wait as soon as it runs again, and one already past at once. 1 when ready,
// 0 at the deadline, -1 for a bad index, a null ready or a deadline whose
// nanoseconds lie outside 0..999,999,999, or when a platform call failed.
int ruk_event_wait_until(int n, bool (*ready)(void*), void* arg, const timespec& boot_deadline);
// The same with the deadline `ms` milliseconds of the boot-time clock from
// now.
int ruk_event_wait_for(int n, bool (*ready)(void*), void* arg, uint32_t ms);
