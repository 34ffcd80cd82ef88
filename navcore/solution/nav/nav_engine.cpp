// The filter's engine entry points: the filter start, the epoch run on the
// engine context, and the pipeline records of a pipeline start.
#include <cstring>

#include "satdata/assist/flash_eph.h"
#include "satdata/epoch_steps.h"
#include "satdata/meas/aa_table.h"
#include "satdata/satdata_hooks.h"
#include "satdata/startup_state.h"
#include "satdata/subframe/sfaid.h"
#include "solution/engine_ctx.h"
#include "solution/nav/nav_fix_record.h"
#include "solution/nav/nav_input.h"
#include "solution/nav/nav_run.h"
#include "solution/rm_steps.h"
#include "solution/solution_hooks.h"

void nav_filter_init(ruk_engine_ctx* ctx) {
  epoch_step_note("filter_init");
  nav_filter_state_init(ctx->filter, ctx->fix, ctx->nav_config, ctx->gps_time);
}

void ruk_step_nav_filter(ruk_engine_ctx* ctx) {
  epoch_step_note("nav_filter");
  nav_epoch_work w;
  std::memset(&w, 0, sizeof w);
  // Each measurement set is used once.
  if (ctx->meas->new_set != 1 || !nav_epoch_input(ctx->meas, ctx->filter, &w)) return;
  ctx->meas->new_set = 0;
  // A clock step is written only in the epoch it is applied; it moves the
  // solution's clock once.
  ctx->meas->clock_step_ms = 0;
  const nav_run_io io{ctx->filter,  ctx->nav_config, ctx->fix,
                      ctx->gps_time, ctx->sv_states,  ctx->sv_table,
                      Core_Get_Tcxo_Search_Range(), ctx->corrections};
  nav_filter_run(&io, &w);
  // The directions of the channels' SVs go to the sky table, which the sky
  // report (and its NMEA satellites-in-view lines) reads.
  nav_sky_from_channels(&w, ctx->sky);
}

void ruk_pipeline_records_init(ruk_engine_ctx* ctx) {
  epoch_step_note("records_init");
  // The starting state from the stored records and the chip's clock.
  nvrec_host_ref_promote();
  svtable_load_nv(ctx->sv_table);
  startup_rtc rtc{};
  time_init_from_rtc(ctx->tick, startup_rtc_read(&rtc) ? &rtc : nullptr, ctx->sv_table, ctx->gps_time,
                     &ctx->meas_block->tick);
  aa_table_reset(ctx->fix, ctx->sv_table->usable, ctx->aa);
  sfaid_store_init(ctx->sfaid);
  flash_block_tables_load();
  flash_sv_states_load();
  ruk_nav_config* n = ctx->nav_config;
  const uint32_t interval = n->fix_interval;
  nav_config_session_defaults(ctx->gps_time, Core_Get_Tcxo_Search_Range(), n->option1, n->osc_mode,
                              n);
  // The stored fix control keeps its interval over the defaults.
  if (interval != 0) n->fix_interval = interval;
  chip_send_comd(2, 54, n->osc_mode == 1 ? 1u : 0u, 0, 0);
  nav_fix_record_init(ctx->gps_time, n, ctx->fix);
  stored_time_record_init(ctx->gps_time, ctx->stored_time, n);
}
