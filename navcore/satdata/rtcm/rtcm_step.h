// The engine's RTCM step: the unread bytes of the correction record's DGPS
// input ring through the framer. Engine thread.
#pragma once

struct ruk_engine_ctx;

// Only with DGPS mode 1. Returns the number of messages stored.
int rtcm_process_input(ruk_engine_ctx* ctx);
