// Assistance agent: the agent thread's handler with its source choice
// (orbit-prediction file, extension generator or a SUPL session), the entry
// through which other threads queue messages for it, its debug log, the
// SUPL relay and the extension hand-over texts. Only the agent thread
// changes the agent's state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "shell/os/queue.h"

enum {
  AGT_KEY_QAS = 24, AGT_KEY_HRZ = 26, AGT_KEY_REQUEST = 28, AGT_KEY_NI = 30, AGT_KEY_SUPL_TEXT = 31,
  AGT_KEY_SUPL_END = 32, AGT_KEY_PROFILE = 33, AGT_KEY_END_LIST = 34,
};
// Engine set-parameter keys the agent posts.
enum { AGT_RUK_QAS_RECORD = 21, AGT_RUK_HRZ_TEXT = 27, AGT_RUK_HRZ_START = 29 };

// Queues `data` for the agent as the message kind of `key`, from module src
// to dst: 0 queued, -1 refused (unknown key, no memory, queue full; the
// message is then freed). Text kinds (24, 26, 31) take the caller's text up
// to its end or 256 bytes and zero the rest; the request (28) takes 8 bytes,
// the profile (33) 7; the other kinds no data (data may be null). Any thread.
int ksn_agps_set_param(int key, const void* data, int src, int dst);

// "$" + text + "\n" through the NMEA sink while the debug switch is on.
void agt_log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Idle, no mode, the profile bytes 0, 0, 0, 1 and priorities 32, 64, 96.
void agt_init(int debug);
void agt_set_paths(const char* qas_path, const char* qas_tmp_path);
// Handles one received message (the caller frees it); 0 or -1.
int agt_handle(agt_msg* msg);

// The clock of the busy timeout (seconds; null: time()).
void agt_set_clock(time_t (*now)());

// State for tests and log lines: 0 idle, 1 busy; mode 0..4.
int agt_state();
int agt_mode();

// Start and end time of the orbit-prediction file in calendar seconds; 0, or
// -1 when they can't be read. Replaces the orbit-prediction file by the
// temporary file; 0 or -1. (shell/host/qas_file.h.)
int qas_validity(uint32_t* start, uint32_t* end);
int qas_update();

// Extension generator: sets its directory and initialises it (0, or -1), and
// runs one generation call (1 when it has nothing more to do).
int hrz_init_paths(const char* dir);
int hrz_gen_step();

// The extension hand-over text from the engine (agent side); 0, or -1 when
// a step failed. Replies go to the engine with key 27.
int agt_hrz_text(const char* text, size_t length);
