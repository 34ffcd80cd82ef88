// The processing steps that the run states call on the engine context, in
// their first form: navigation-message decoding, measurement processing,
// satellite orbits, SBAS corrections, acquisition assistance and the post-fix
// step, with their resets. They keep their place and order in the epoch; the
// decoding and solution work behind them is added by their own modules.
// Engine thread only.
#pragma once

struct ruk_engine_ctx;

// Observer of the steps as they run (tests follow the order through it);
// null by default.
typedef void (*epoch_step_observer)(const char* step);
void epoch_step_set_observer(epoch_step_observer observer);
void epoch_step_note(const char* step);

void ruk_step_data_decode(ruk_engine_ctx* ctx);
void ruk_step_measurements(ruk_engine_ctx* ctx);
void ruk_step_sv_orbits(ruk_engine_ctx* ctx);
void sbas_step(ruk_engine_ctx* ctx);
void ruk_step_acq_assist(ruk_engine_ctx* ctx);
void ruk_step_post_fix(ruk_engine_ctx* ctx);

void navmsg_decoder_reset(ruk_engine_ctx* ctx);
void sv_orbit_full_update(ruk_engine_ctx* ctx);
void ruk_clear_aux_block(ruk_engine_ctx* ctx);
void sbas_store_reset(ruk_engine_ctx* ctx);
void acq_assist_state_reset(ruk_engine_ctx* ctx);
