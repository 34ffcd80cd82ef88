// Assistance agent: the agent thread's handler, its entry for other threads,
// the orbit-prediction file services and the extension hand-over.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shell/os/queue.h"

enum { AGT_KEY_PROFILE = 33 };

// Queues `data` for the agent as the message kind of `key`, from module src
// to dst; 0 queued, -1 refused (unknown key, no memory, queue full).
int ksn_agps_set_param(int key, const void* data, int src, int dst);

void agt_init(int debug);
void agt_set_paths(const char* qas_path, const char* qas_tmp_path);
// Handles one received message (the caller frees it); 0 or -1.
int agt_handle(agt_msg* msg);

// Start and end time of the orbit-prediction file in calendar seconds; 0, or
// -1 when they can't be read.
int qas_validity(uint32_t* start, uint32_t* end);
// Replaces the orbit-prediction file by the temporary file; 0 or -1.
int qas_update();

// Extension generator hand-over: sets the generator's directory and
// initialises it (0, or -1 when the directory is refused or the generator
// cannot start), and runs one generation call (1 when it has nothing more to
// do, 0 when it should be called again).
int hrz_init_paths(const char* dir);
int hrz_gen_step();
