// Ordered stop of the engine thread at process shutdown: the engine takes its
// stop message as from the parameter entry (chip off, NV image saved) before
// the ports close, within a bounded wait.
#pragma once

#include <cstdint>

// Engine thread: its message loop runs / has ended (after the stop tail).
void ruk_engine_loop_enter();
void ruk_engine_loop_leave();

// Main thread: when the engine's loop runs, posts the stop message and waits
// at most `ms` milliseconds for the loop to end. True when it ended (or never
// ran); false when the wait ran out or the message could not be posted.
bool ruk_engine_stop_wait(uint32_t ms);
