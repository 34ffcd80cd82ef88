// Numbered events of the port layer: a mutex and a condition each, without a
// stored state. A signal given while nobody waits is lost; a waiter wakes once
// per signal or spuriously. 0 engine queue, 1 ephemeris-extension thread,
// 2 agent queue. The events exist for the whole process; create and destroy
// only check the index. Callable from any thread.
#pragma once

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
// The same with a limit: waits until ready(arg) holds, or `ms` milliseconds
// of the monotonic clock have passed. 1 when ready, 0 at the limit, -1 when a
// platform call failed.
int ruk_event_wait_for(int n, bool (*ready)(void*), void* arg, uint32_t ms);
