/*
 * Runs the work that the run state selects once per chip epoch, then sends the chip its commands
 * for the next one. ruk_epoch_control consumes the tick record's flag, runs the pipeline start,
 * the re-initialisation or the processing steps on the shared context, and hands over to
 * ruk_chip_epoch and the mode steps. After the epoch-done command it steps the test repeat, saves
 * the NV image if the fix is good and exports the state. It ends by setting RUN_RUNNING, so start
 * and re-initialisation take one pass. The save time and the repeat counters are file state
 * without a lock, so calls must stay on one thread.
 */
#include "shell/engine/epoch_control.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "satdata/epoch_steps.h"
#include "satdata/nvrec.h"
#include "satdata/run_states.h"
#include "shell/link/chip_aiding.h"
#include "shell/link/chip_cmds.h"
#include "shell/link/chip_link.h"
#include "shell/link/chip_modes.h"
#include "shell/link/chip_plan.h"
#include "shell/link/chip_tests.h"
#include "shell/link/chip_time.h"
#include "shell/link/chip_wire.h"
#include "shell/log/dbglog.h"
#include "shell/engine/engine_run.h"
#include "shell/engine/session.h"
#include "solution/agps/agpsmgr.h"
#include "shell/log/diag.h"
#include "solution/engine_ctx.h"
#include "solution/rm_steps.h"

namespace cw = chip_wire;

namespace {

uint8_t g_track_status[76];
ruk_test_repeat g_repeat{};
bool g_saved = false;
int16_t g_saved_week = 0;
double g_saved_tow = 0;

// Pipeline start: the chip's start command, the pipeline, the stored fix
// control, and the orbit-prediction state.
void start_pipeline(ruk_engine_ctx* ctx) {
  ruk_chip_timing* t = ruk_chip_timing_state();
  chip_send_comd(3, 10, t->params[0], t->params[1]);
  uint8_t rtc[24];
  int16_t week;
  double tow, offset;
  if (nvrec_load_rtc_ref(rtc, &week, &tow, &offset) == 1 && offset != 0.0)
    ctx->filter->clock_ref_tick = ctx->tick->tick;
  ruk_pipeline_start(ctx);
  ruk_nav_config* n = ctx->nav_config;
  // Must come before the copies below, so that the filter starts with the loaded settings and not
  // with the earlier ones.
  fix_control_load(n);
  ruk_nav_filter_state* f = ctx->filter;
  f->pipeline_mark = 1;
  f->cfg_words[0] = n->secondary_mode;
  f->cfg_words[1] = n->setting16;
  f->cfg_float = n->static_speed_threshold;
  uint8_t mode = 0;
  Core_Get_Nav_Mode(&mode);
  chip_send_comd(2, 21, mode);
  float values[45];
  uint32_t word = 0;
  int loaded = nvrec_load_assist_block(values, &word);
  rir_log(DBG_GPS, DBG_IF1, "QasLoad", "HOST_QAS,BAD_Load,%x,%u,%u", static_cast<unsigned>(word),
          static_cast<unsigned>(loaded), loaded ? 45u : 0u);
}

void run_epoch_steps(ruk_engine_ctx* ctx) {
  if (ctx->filter->epoch_hook_flag) {
    uint32_t v = 0;
    ruk_epoch_hook_a(&v);
    ruk_epoch_hook_b(v);
  }
  ruk_step_data_decode(ctx);
  ruk_step_measurements(ctx);
  ruk_step_sv_orbits(ctx);
  sbas_step(ctx);
  ruk_step_nav_filter(ctx);
  agpsmgr_epoch_step(ctx);
  ruk_step_acq_assist(ctx);
  ruk_step_post_fix(ctx);
}

// A good three-dimensional fix with a known clock and time is worth keeping.
bool fix_worth_saving(const ruk_engine_ctx* ctx) {
  const ruk_fix_record* f = ctx->fix;
  // An accuracy that is not a number fails the comparison, so such a fix is not saved.
  return f->fix_type > 4 && f->pos_acc[0] < 1000.0f && f->solution_class == 3 &&
         ctx->filter->clock_bias != 0.0 && f->time_class > 2;
}

// Diagnostic 32-bit words hold floats.
void diag_set_float(int index, float value) {
  uint32_t bits;
  // Copies the bit pattern, not the value: 1.0f goes out as 0x3F800000.
  std::memcpy(&bits, &value, 4);
  diag_set_dword(index, bits);
}

bool in_alignment_list(uint32_t c) {
  // The short intervals listed all divide 1000 and the rest are whole seconds, so the measurements
  // fall at the same points of every GPS second. An interval of 300 would drift through the second
  // and cannot be aligned.
  return c == 500 || c == 1000 || c == 200 || c == 250 || c == 100 || c == 125 || c % 1000 == 0;
}

// Moves n by whole steps of `step` until it lies in [low, high).
int64_t fold(int64_t n, int64_t step, int64_t low, int64_t high) {
  if (n >= high) n -= ((n - high) / step + 1) * step;
  if (n < low) n += ((low - n + step - 1) / step) * step;
  return n;
}

}  // namespace

uint8_t* ruk_track_status() { return g_track_status; }

void ruk_chip_epoch(ruk_engine_ctx* ctx) {
  const ruk_nav_config* n = ctx->nav_config;
  ruk_nav_filter_state* filt = ctx->filter;
  ruk_chip_timing* t = ruk_chip_timing_state();
  // A zero interval counts as 1000 here, which also keeps c usable as the divisor further down.
  uint32_t c = n->fix_interval != 0 ? n->fix_interval : 1000;
  bool switched = false;
  if (ctx->run_state != RUN_RUNNING) {
    // Outside the running state the 32 per-SV bytes are all set to 1; the other 44 bytes keep
    // their values.
    std::memset(g_track_status, 1, 32);
    diag_set_byte(5, 22);
  } else if (c == 1000 && filt->clock_hold == 0 && filt->rate_byte == 1) {
    // Moving rate_byte from 1 to 2 makes this branch run once. The configured interval is not
    // changed here; c is 500 for this pass, and the switched mark keeps the alignment below from
    // moving the tick in the same epoch.
    filt->rate_byte = 2;
    c = 500;
    switched = true;
  }
  // Next measurement tick: one interval after the fix's tick, in whole
  // intervals past the current tick.
  uint32_t now = ctx->tick->tick;
  uint32_t g = Core_Get_Data_Word8() + c;
  // The signed difference stays right when the tick counter wraps. With a fix tick of 5000, c =
  // 1000 and now = 7300, g is 6000, behind is 1300 and g moves two intervals to 8000. A difference
  // of 0 also adds one interval, so the result lies after the current tick.
  int32_t behind = static_cast<int32_t>(now - g);
  if (behind >= 0) g += (static_cast<uint32_t>(behind) / c + 1) * c;

  uint32_t count = 0, j = 0;
  int16_t week = 0;
  double tow = 0;
  float d = 0;
  uint32_t k = 0;
  // A fix time the engine cannot place within the next two seconds (a clock
  // term or time that is not a number) sends no time transfer.
  double o = -1.0;
  if (ctx->fix->fix_type > 0 && Core_Get_Fix_Time(&week, &tow, &d, &k) == 1) {
    // Chip tick of the next whole GPS second (the one after when the
    // fraction is 0.7 or more) and its fraction in units of 2^-18 ms.
    double f = tow - std::floor(tow);
    double l = f < 0.7 ? 1.0 : 2.0;
    double m = l - f;
    // With a zero clock term, a fraction of 0.25 gives o = 750 and a fraction of 0.8 gives 1200.
    // The clock term stretches that span to the chip's own rate.
    o = (m + m * ctx->gps_time->clock_term) * 1000.0;
  }
  // A value that is not a number fails both comparisons. count then stays 0, which is what holds
  // back the time transfer command further down.
  if (o >= 0.0 && o < 4000.0) {
    count = static_cast<uint32_t>(std::floor(o)) + k;
    uint32_t s = static_cast<uint32_t>(std::floor((o - std::floor(o)) * 262144.0));
    // Alignment needs a d below 0.003, an interval that fits the second, and a second interval
    // that is either 0 or at least 3000.
    if (!switched && filt->align_byte == 1 && d < 0.003f && in_alignment_list(c) &&
        (n->fix_interval2 == 0 || n->fix_interval2 >= 3000)) {
      // A started millisecond counts as a whole one. With c = 200, g = 10000, count = 10203 and s
      // not zero, the shift is 204, folds to 4 and moves g to 10004.
      int64_t shift = static_cast<int64_t>(static_cast<int32_t>(count - g)) + (s != 0 ? 1 : 0);
      if (c >= 1000) shift = fold(shift, 1000, -10, 500);
      else shift = fold(shift, c, -10, static_cast<int64_t>(c / 2));
      // A shift of one or two ticks is applied only when d is below 0.0001; otherwise g stays, so
      // small differences do not move the tick at every epoch.
      if (std::llabs(shift) >= 3 || d < 0.0001f) g += static_cast<uint32_t>(shift);
    }
    j = s + (ruk_engine_cfg()->osc_hz == 26000000 ? 48 : 32);
    // One millisecond is 262144 units, and the added offset can pass it: s = 262120 plus 32 gives
    // 262152, which becomes j = 8 and one more in count.
    if (j >= 262144) {
      j -= 262144;
      ++count;
    }
  }
  t->next_tick = g;
  chip_send_named("NEXT", g);
  chip_send_sv_flags(ctx->filter_input, 0, 0);
  // The search plan: a running chip test narrows the table to its SV first.
  // The tracking phase's result is read before the step may restart the
  // acquisition.
  if (chip_test_mode() == 1) {
    chip_test_report(ctx->meas_block, ctx->fix);
    chip_test_step(ctx->aa, ctx->meas_block, ctx->meas);
  }
  chip_send_plan(ctx);
  if (ctx->run_state == RUN_RUNNING) chip_send_subframe_aiding(ctx);
  chip_send_param_record();
  if (count != 0 && ctx->fix->fix_type > 3) {
    // j is below 2^18 and goes out as two words, the upper one 0 to 3: 200000 is sent as 3 and
    // 3392.
    chip_send_comd(4, 12, count, j >> 16, j & 0xFFFF);
    chip_send_comd(2, 28, ruk_engine_cfg()->setting16);
  }
  if (!(chip_option_word() & CHIP_OPTION_SENT) && ctx->sv_table->option_request == 1) {
    // The bit is set before the send, so the word that goes out already carries it, and later
    // epochs skip the command while it stays set.
    chip_option_word_set(static_cast<uint16_t>(chip_option_word() | CHIP_OPTION_SENT));
    chip_send_words(cw::DT_CMD_CHIP, 2, 16u, static_cast<uint32_t>(chip_option_word()));
  }
  if (ctx->nav_config->cmd35_once == 1) {
    chip_send_comd(2, 35, 1);
    // Cleared after the send, so one request gives one command.
    ctx->nav_config->cmd35_once = 0;
  }
}

void ruk_epoch_control(ruk_engine_ctx* ctx) {
  if (ctx == nullptr || ctx->tick->word0 != 1) return;
  // Cleared before the run state is looked at, so an epoch that arrives in another state is
  // dropped and not processed later.
  ctx->tick->word0 = 0;
  rm_epoch_clear();
  switch (ctx->run_state) {
    case RUN_PIPELINE_START: start_pipeline(ctx); break;
    case RUN_REINIT: ruk_pipeline_reinit(ctx); break;
    case RUN_RUNNING: run_epoch_steps(ctx); break;
    default: return;
  }
  ruk_nav_filter_state* f = ctx->filter;
  // Sends the navigation mode again when it was flagged as changed, then clears the flag so that
  // it goes out once.
  if (f->nav_mode_flag) {
    uint8_t mode = 0;
    Core_Get_Nav_Mode(&mode);
    chip_send_comd(2, 21, mode);
    f->nav_mode_flag = 0;
  }
  ruk_chip_epoch(ctx);
  chip_signal_mode_step(ctx);
  chip_channel_mode_step(ctx);
  chip_restart_mode_step(ctx);
  agpsmgr_chip_command_step();
  chip_time_step(ctx);
  chip_post_epoch_step(ctx);
  static const uint8_t kNone[1] = {0};
  link_send_dt(cw::DT_CMD_EPOCH_DONE, 0, kNone);
  rm_dt_step();
  ruk_test_repeat_step();
  // Not forced, so a run of good epochs still writes at most once per 1800 s of GPS time.
  if (fix_worth_saving(ctx)) ruk_nv_save(0);
  env_detect_step(ctx);
  if (Core_Check_Export_Limits() == 1) {
    ruk_diag_snapshot(ctx);
    ruk_set_export_flag();
    agpsmgr_fix_step();
  }
  // Set last, so that the chip steps above still see the start or re-initialisation state. In such
  // an epoch ruk_chip_epoch sends no subframe aiding and does not switch the rate.
  ruk_set_run_state(ctx, RUN_RUNNING);
}

void ruk_nv_save(int forced) {
  ruk_engine_ctx* ctx = Core_Get_Context();
  if (ctx == nullptr) return;
  // The image's own time (its time record) dates the save.
  const uint8_t* tr = nvrec_image() + nvrec_where(NVR_TIME).position;
  // The record is little-endian, with the week in bytes 4 and 5 and the time of week as a double
  // in bytes 8 to 15. Week bytes 0x10, 0x09 read as 2320.
  int16_t week = static_cast<int16_t>(tr[4] | (tr[5] << 8));
  uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | tr[8 + i];
  double tow;
  std::memcpy(&tow, &bits, 8);
  // Written as a negated range so that a value that is not a number also becomes 0.
  if (!(tow >= 0 && tow <= 604800)) tow = 0;
  if (!forced && g_saved) {
    // The week difference carries the age over a week change: from week 2300, 604000 s to week
    // 2301, 1000 s it is 604800 - 603000 = 1800, which still skips the save. A time before the
    // last save gives a negative age and skips it too.
    double age = (week - g_saved_week) * 604800.0 + std::floor(tow - g_saved_tow);
    if (age <= 1800) return;
  }
  if (ctx->nav_config->fix_interval == 0) return;
  rir_log(DBG_GPS, DBG_IF1, "UpdtNVS", "%s", "");
  // The save time advances only after a successful write, so a failed one does not start the 1800
  // s wait.
  if (nvrec_write_image()) {
    g_saved = true;
    g_saved_week = week;
    g_saved_tow = tow;
  }
  rir_log(DBG_GPS, DBG_IF1, "UpdtNVE", "%s", "");
}

void ruk_test_repeat_set(uint8_t argument, uint16_t count) {
  g_repeat.argument = argument;
  g_repeat.count = count;
  // A new request replaces one still in progress and counts from the start.
  g_repeat.done = 0;
}

const ruk_test_repeat* ruk_test_repeat_state() { return &g_repeat; }

void ruk_test_repeat_step() {
  // While the mark is set, the previous scan's data has not been read, and the step leaves the
  // counters alone.
  if (g_repeat.count == 0 || chip_jam_scan_mark()) return;
  if (g_repeat.done < g_repeat.count) {
    chip_jam_scan_start(g_repeat.argument, 3000);
    ++g_repeat.done;
    return;
  }
  // Reached one step after the last scan's mark has cleared. With count 2, two steps start scans
  // and a third empties the record, so done = 2 can be read until then.
  g_repeat = ruk_test_repeat{};
}

void ruk_diag_snapshot(ruk_engine_ctx* ctx) {
  const ruk_gps_time* gt = ctx->gps_time;
  const ruk_nav_filter_state* f = ctx->filter;
  const ruk_fix_record* fix = ctx->fix;
  diag_set_bit(0, gt->week_valid != 0);
  diag_set_bit(1, ctx->nav_config->sbas_active != 0);
  diag_set_bit(2, f->started != 0);
  diag_set_bit(3, f->conv_flags[0] != 0);
  diag_set_bit(4, f->conv_flags[1] != 0);
  diag_set_bit(5, f->pipeline_mark != 0);
  int usable = 0;
  // Counts the entries that are not zero, whatever value they hold.
  for (uint8_t u : ctx->sv_table->usable) usable += u != 0;
  diag_set_byte(0, static_cast<int8_t>(gt->time_status));
  diag_set_byte(1, static_cast<int8_t>(usable));
  diag_set_byte(2, static_cast<int8_t>(ctx->geo_select_state));
  diag_set_byte(6, static_cast<int8_t>(fix->fix_type));
  diag_set_byte(7, static_cast<int8_t>(fix->time_class));
  diag_set_word(0, static_cast<uint16_t>(f->clock_hold));
  diag_set_word(1, static_cast<uint16_t>(ctx->run_state));
  float geos = ctx->sbas_geo->prn >= 120 && ctx->sbas_geo->prn <= 138 ? 1.0f : 0.0f;
  diag_set_float(0, geos);
  diag_set_float(1, static_cast<float>(fix->clock_drift * 1e10));
  diag_set_float(2, static_cast<float>(fix->clock_bias * 1e10));
  diag_set_float(3, static_cast<float>(f->fix_count));
  diag_set_float(4, static_cast<float>(f->epochs_since_fix));
  diag_set_float(5, static_cast<float>(ctx->tick->tick));
}
