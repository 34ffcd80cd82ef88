#include "satdata/epoch_steps.h"

#include <cstring>

#include "satdata/meas/meas_process.h"
#include "satdata/orbit/orbit_step.h"
#include "satdata/subframe/navmsg_decode.h"
#include "solution/engine_ctx.h"

namespace {

epoch_step_observer g_observer = nullptr;

}  // namespace

void epoch_step_set_observer(epoch_step_observer observer) { g_observer = observer; }
void epoch_step_note(const char* step) {
  if (g_observer) g_observer(step);
}

void ruk_step_data_decode(ruk_engine_ctx* ctx) {
  epoch_step_note("data_decode");
  if (ctx != nullptr) navmsg_decode_epoch(ctx);
}
void ruk_step_measurements(ruk_engine_ctx* ctx) {
  epoch_step_note("measurements");
  if (ctx == nullptr) return;
  meas_block blk;
  meas_process_epoch(ctx, meas_state_get(), &blk);
}
void ruk_step_sv_orbits(ruk_engine_ctx* ctx) {
  epoch_step_note("sv_orbits");
  if (ctx == nullptr || ctx->run_state == 6) return;
  sv_orbit_step(sv_orbit_schedule(), ctx->gps_time, ctx->sv_table, ctx->sky, ctx->nav_config,
                ctx->sv_states);
}
void sbas_step(ruk_engine_ctx*) { epoch_step_note("sbas"); }
void ruk_step_acq_assist(ruk_engine_ctx*) { epoch_step_note("acq_assist"); }
void ruk_step_post_fix(ruk_engine_ctx*) { epoch_step_note("post_fix"); }

void navmsg_decoder_reset(ruk_engine_ctx* ctx) {
  epoch_step_note("decoder_reset");
  if (ctx && ctx->decoder) navmsg_decoder_clear(ctx->decoder);
}
void sv_orbit_full_update(ruk_engine_ctx* ctx) {
  epoch_step_note("orbit_full_update");
  if (ctx == nullptr) return;
  int16_t week = 0;
  double tow = 0;
  if (!Core_Get_GPS_Time(&week, &tow)) {
    std::memset(sv_orbit_schedule(), 0, sizeof(sv_orbit_sched));
    std::memset(ctx->sv_states, 0, sizeof(*ctx->sv_states));
    return;
  }
  orbit_step_time st{week, static_cast<int32_t>(tow), 0};
  sv_orbit_full_update_tables(sv_orbit_schedule(), &st, ctx->nav_config, ctx->sv_table,
                              ctx->sv_states);
}
void ruk_clear_aux_block(ruk_engine_ctx*) { epoch_step_note("aux_clear"); }
void sbas_store_reset(ruk_engine_ctx*) { epoch_step_note("sbas_reset"); }
void acq_assist_state_reset(ruk_engine_ctx*) { epoch_step_note("acq_assist_reset"); }
