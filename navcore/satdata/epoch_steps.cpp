/*
 * Each step reports its name to an optional observer and then passes the engine context to the
 * module that does the work. The name goes out before the null and state checks, so an observer
 * also sees steps that are skipped. The SBAS step does the most here: it gathers time, receiver
 * position, satellite states and received messages into one input record, and the SBAS code keeps
 * its results in the context's correction record. The reset functions clear stored state so that
 * later epochs start from empty tables.
 */
#include "satdata/epoch_steps.h"
#include "satdata/meas/acq_assist.h"

#include <cmath>
#include <cstring>

#include "satdata/meas/acq_assist_compute.h"
#include "satdata/meas/meas_process.h"
#include "satdata/nvrec.h"
#include "satdata/orbit/orbit_step.h"
#include "satdata/subframe/navmsg_decode.h"
#include "solution/engine_ctx.h"

namespace {

// Read and written without a lock, so set it from the thread that runs the steps.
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
namespace {

// The GEO's own navigation message: to the context and the NV record.
void sbas_geo_nav_taken(uint8_t prn, const sbas_geo_nav_msg& g, int64_t, void*) {
  const double clock[2] = {g.af0, g.af1};
  Core_Set_Geo_Nav(prn, Core_Get_TTick(), 1, g.t0, 1, g.pos, g.vel, g.acc, clock);
  // The NV record takes the velocity in single precision, while the context above gets the full
  // doubles.
  const float vel[3] = {static_cast<float>(g.vel[0]), static_cast<float>(g.vel[1]),
                        static_cast<float>(g.vel[2])};
  nvrec_save_sbas_geo(prn, Core_Get_GPS_Seconds(), g.pos, vel);
}

// Elevation and azimuth (rad) of an ECEF position seen from a receiver.
void look_from(const double rx[3], double lat, double lon, const double sv[3], double* el,
               double* az) {
  // The difference vector is turned into east, north and up at the receiver. At latitude 0 and
  // longitude 0 a satellite along +x gives up = r, so the elevation is pi/2. A zero distance
  // yields elevation 0 instead of a division by zero.
  const double d[3] = {sv[0] - rx[0], sv[1] - rx[1], sv[2] - rx[2]};
  const double sl = std::sin(lat), cl = std::cos(lat), so = std::sin(lon), co = std::cos(lon);
  const double e = -so * d[0] + co * d[1];
  const double n = -sl * co * d[0] - sl * so * d[1] + cl * d[2];
  const double u = cl * co * d[0] + cl * so * d[1] + sl * d[2];
  const double r = std::sqrt(e * e + n * n + u * u);
  *el = r > 0.0 ? std::asin(u / r) : 0.0;
  *az = std::atan2(e, n);
  // atan2 returns -pi..pi; due west, -pi/2, becomes 3pi/2.
  if (*az < 0) *az += 2 * 3.14159265358979323846;
}

}  // namespace

void sbas_step(ruk_engine_ctx* ctx) {
  epoch_step_note("sbas");
  if (ctx == nullptr || ctx->nav_config == nullptr || ctx->nav_config->dgps_mode != 2 ||
      ctx->corrections == nullptr || ctx->gps_time == nullptr || !ctx->gps_time->week_valid)
    return;
  ruk_correction_record* cr = ctx->corrections;
  // The store must be cleared before its first use. This also makes the observer see "sbas_reset"
  // inside the "sbas" step.
  if (!cr->sbas.ready) sbas_store_reset(ctx);
  sbas_epoch_in in{};
  // Milliseconds counted from GPS week 0: week 2200 with tow 1.5 s gives 1330560001500. The week
  // is widened first because from week 4 on the product no longer fits 32 bits.
  in.t = static_cast<int64_t>(ctx->gps_time->week) * 604800000 +
         static_cast<int64_t>(std::llround(ctx->gps_time->tow * 1000.0));
  in.timeout_s = ctx->nav_config->setting1;
  const ruk_fix_record* f = ctx->fix;
  // Below fix type 4 rx_valid stays 0 from the initialiser, and so do the elevations and azimuths.
  // This block has to run before the satellite loop, which reads the receiver position.
  if (f && f->fix_type >= 4) {
    in.rx_valid = 1;
    std::memcpy(in.rx, f->pos_ecef, sizeof(in.rx));
    in.rx_lat = f->lat;
    in.rx_lon = f->lon;
  }
  if (ctx->sv_states) {
    for (int i = 0; i < SBAS_SVS; ++i) {
      const sv_state& st = ctx->sv_states->sv[i];
      sbas_epoch_sv& sv = in.sv[i];
      sv.kind = st.kind;
      sv.iode = st.iode;
      sv.eph_state = st.kind == 1 ? 1 : 0;
      std::memcpy(sv.pos, st.pos, sizeof(sv.pos));
      if (in.rx_valid && st.kind != 0) look_from(in.rx, in.rx_lat, in.rx_lon, st.pos, &sv.el, &sv.az);
    }
  }
  const ruk_sbas_status* ss = ctx->sbas_status;
  if (ss) {
    // At most two messages are taken per epoch; a count of 5 copies msg[0] and msg[1].
    in.msg_count = ss->msg_count > 2 ? 2 : ss->msg_count;
    for (int k = 0; k < in.msg_count; ++k) in.msg[k] = ss->msg[k];
  }
  in.geo_nav = sbas_geo_nav_taken;
  sbas_epoch(in, &cr->sbas, &cr->sbas_ipp, cr->sbas_out);
}
void ruk_step_acq_assist(ruk_engine_ctx* ctx) {
  epoch_step_note("acq_assist");
  acq_assist_step(ctx);
}
void ruk_step_post_fix(ruk_engine_ctx* ctx) {
  epoch_step_note("post_fix");
  if (ctx == nullptr || ctx->run_state == 9 || ctx->sbas_geo == nullptr || ctx->fix == nullptr ||
      ctx->nav_config == nullptr || ctx->meas_block == nullptr)
    return;
  // The selection state is passed by address, so it lives in the context and lasts from one epoch
  // to the next.
  const sbas_geo_io io{ctx->fix, ctx->nav_config, ctx->meas_block, ctx->aa, ctx->sbas_status,
                       ctx->corrections, &ctx->geo_select_state};
  sbas_geo_select_epoch(ctx->sbas_geo, io);
}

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
    // With no GPS time there is nothing to move the orbits to. Schedule and states are zeroed
    // together, and a state of kind 0 counts as no orbit in the prediction code.
    std::memset(sv_orbit_schedule(), 0, sizeof(sv_orbit_sched));
    std::memset(ctx->sv_states, 0, sizeof(*ctx->sv_states));
    return;
  }
  // The cast drops the fraction of the second: tow 345600.9 becomes 345600.
  orbit_step_time st{week, static_cast<int32_t>(tow), 0};
  sv_orbit_full_update_tables(sv_orbit_schedule(), &st, ctx->nav_config, ctx->sv_table,
                              ctx->sv_states);
}
void ruk_clear_aux_block(ruk_engine_ctx*) { epoch_step_note("aux_clear"); }
void sbas_store_reset(ruk_engine_ctx* ctx) {
  epoch_step_note("sbas_reset");
  if (ctx == nullptr || ctx->corrections == nullptr) return;
  ruk_correction_record* cr = ctx->corrections;
  // The store, the ionospheric data and the output corrections are cleared together, so no output
  // outlives the messages it came from.
  sbas_store_clear(&cr->sbas);
  std::memset(&cr->sbas_ipp, 0, sizeof(cr->sbas_ipp));
  std::memset(cr->sbas_out, 0, sizeof(cr->sbas_out));
}
void acq_assist_state_reset(ruk_engine_ctx*) {
  epoch_step_note("acq_assist_reset");
  acq_assist_state_clear();
}
