// The navigation filter's and the receiver manager's entry points that the
// run states and the per-epoch control call, in their first form: the filter
// start and epoch run, the session and pipeline record resets, and the
// receiver manager's per-epoch, per-fix and session steps. Each keeps its
// place in the epoch; the solution work behind it is added by its module.
// Engine thread only.
#pragma once

struct ruk_engine_ctx;

// Filter start: the filter state's epoch-control bytes (rate byte and
// alignment byte 1, so that the first running epoch asks for 500 ms).
void nav_filter_init(ruk_engine_ctx* ctx);
void ruk_step_nav_filter(ruk_engine_ctx* ctx);
// Session records cleared at session start (filter state included).
void ruk_session_clear(ruk_engine_ctx* ctx);
void ruk_pipeline_records_init(ruk_engine_ctx* ctx);

void rm_epoch_clear();
void rm_dt_step();
void env_detect_step(ruk_engine_ctx* ctx);
void agpsmgr_epoch_step(ruk_engine_ctx* ctx);
void agpsmgr_fix_step();
void agpsmgr_reset();
// Restarts the session: Core_Session_Init on the context, then binds the
// data-transfer epoch buffer.
void rm_session_restart(ruk_engine_ctx* ctx);
