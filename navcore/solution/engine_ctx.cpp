/*
 * Owns the engine's state records and the context that points to them, and gives the rest of the
 * engine its setters and getters over them. Accessors reach the state through one helper that
 * binds the context on first use, so they work before an explicit bind. Setters check their
 * arguments before storing and return 0 on refusal; getters copy single fields or blocks out of
 * the records. Some setters also act on other modules, switching a chip option, clearing
 * correction stores or saving the SV list. The records have static storage and nothing here locks
 * them.
 */
#include "solution/engine_ctx.h"

#include <cmath>
#include <cstring>

#include "solution/ctx_services.h"

namespace {

constexpr double kLightSpeed = 299792458.0;
// Carrier wavelength in metres, light speed over 1575.42 MHz.
constexpr double kL1Wavelength = 0.19029367279836487;
// Light needs about 3.3356 ns for one metre, which turns range-like uncertainties into time.
constexpr double kMetresToNs = 3.335641;

ruk_engine_ctx g_ctx_record;
// Null until a context is bound or set; the accessors and Core_Get_Context treat that state
// differently.
ruk_engine_ctx* g_ctx = nullptr;

ruk_tick_record s_tick;
ruk_meas_block s_meas_block;
navmsg_decoder_state s_decoder;
ruk_sky_table s_sky;
aa_table s_aa;
ruk_gps_time s_gps_time;
ruk_sv_table s_sv_table;
ruk_filter_input s_filter_input;
ruk_nav_config s_nav_config;
ruk_fix_record s_fix;
sv_state_table s_sv_states;
meas_set s_meas;
ruk_correction_record s_corrections;
ruk_sbas_status s_sbas_status;
ruk_stored_time s_stored_time;
sfaid_store s_sfaid;
ruk_mgmt_record s_mgmt;
ruk_nav_filter_state s_filter;
sbas_geo_state s_sbas_geo;

// Binding on demand clears the records, so the first accessor call before a bind starts from an
// empty state. A context installed by Core_Set_Context must have its record pointers filled, as
// the accessors follow them without checks.
ruk_engine_ctx& ctx() {
  if (g_ctx == nullptr) Core_Context_Bind();
  return *g_ctx;
}

bool sv_ok(int sv) { return sv >= 1 && sv <= RUK_MAX_SV; }
bool sbas_prn_ok(uint32_t prn) { return prn >= 120 && prn <= 138; }

// Bytes of NMEA output per fix for the configured sentence rates.
uint32_t nmea_bytes_per_fix(const uint8_t rates[RUK_NMEA_RATES]) {
  static const uint32_t kLength[RUK_NMEA_RATES] = {59, 74, 40, 75, 64, 257, 49, 63, 63, 49, 202, 169};
  uint32_t sum = 0;
  for (int i = 0; i < RUK_NMEA_RATES; ++i) {
    // The result is the length divided by the rate, rounded down, plus one: a 74-byte sentence at
    // rate 5 counts (5 + 74) / 5 = 15 bytes per fix. Rate 0 means the sentence is off and must be
    // skipped to avoid dividing by zero.
    if (rates[i] != 0) sum += (rates[i] + kLength[i]) / rates[i];
  }
  return sum;
}

// The tick doubles as the flag: zero means that no fix has been made yet.
bool first_fix_made() { return ctx().filter->first_fix_tick != 0; }

// Converts a fractional clock drift to hertz at L1 with the sign reversed: 1e-6 gives -1575. The
// limits come before the cast because converting an out-of-range value to int16_t is undefined.
int16_t freq_offset_hz(double drift) {
  double hz = drift * -kLightSpeed / kL1Wavelength;
  if (hz > 32767.0) hz = 32767.0;
  if (hz < -32768.0) hz = -32768.0;
  return static_cast<int16_t>(hz);
}

// The measurement-set channel holding sv, or -1.
int slot_of(int sv) {
  // Without this check SV 0 would match any channel still zero after a bind.
  if (!sv_ok(sv)) return -1;
  const meas_set* m = ctx().meas;
  for (int k = 0; k < RUK_MAX_SV; ++k) {
    if (m->sv[k] == sv) return k;
  }
  return -1;
}

void put_le16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

// ---- context --------------------------------------------------------------------

ruk_engine_ctx* Core_Context_Bind() {
  // Rebinding reuses the same storage, so pointers taken earlier stay valid but see cleared
  // contents. The decoder, aa, sv_states and sfaid records are not cleared here and keep what they
  // hold.
  ruk_engine_ctx& c = g_ctx_record;
  std::memset(&c, 0, sizeof(c));
  std::memset(&s_tick, 0, sizeof(s_tick));
  std::memset(&s_meas_block, 0, sizeof(s_meas_block));
  std::memset(&s_sky, 0, sizeof(s_sky));
  std::memset(&s_gps_time, 0, sizeof(s_gps_time));
  std::memset(&s_sv_table, 0, sizeof(s_sv_table));
  std::memset(&s_filter_input, 0, sizeof(s_filter_input));
  std::memset(&s_nav_config, 0, sizeof(s_nav_config));
  std::memset(&s_fix, 0, sizeof(s_fix));
  std::memset(&s_meas, 0, sizeof(s_meas));
  std::memset(&s_corrections, 0, sizeof(s_corrections));
  std::memset(&s_sbas_status, 0, sizeof(s_sbas_status));
  std::memset(&s_stored_time, 0, sizeof(s_stored_time));
  std::memset(&s_mgmt, 0, sizeof(s_mgmt));
  std::memset(&s_filter, 0, sizeof(s_filter));
  std::memset(&s_sbas_geo, 0, sizeof(s_sbas_geo));
  // The fields are filled after the clearing above, which would otherwise wipe them.
  c.run_state = RUN_SESSION_START;
  c.tick = &s_tick;
  c.meas_block = &s_meas_block;
  c.decoder = &s_decoder;
  c.sky = &s_sky;
  c.aa = &s_aa;
  c.gps_time = &s_gps_time;
  c.sv_table = &s_sv_table;
  c.filter_input = &s_filter_input;
  c.nav_config = &s_nav_config;
  c.fix = &s_fix;
  c.sv_states = &s_sv_states;
  c.meas = &s_meas;
  c.corrections = &s_corrections;
  c.sbas_status = &s_sbas_status;
  c.stored_time = &s_stored_time;
  c.sfaid = &s_sfaid;
  c.mgmt = &s_mgmt;
  c.filter = &s_filter;
  // These entries all alias the one management record, so a write through any of them shows in the
  // others.
  for (void*& p : c.mgmt_more) p = &s_mgmt;
  c.sbas_geo = &s_sbas_geo;
  // Clearing the correction record nulled these pointers. Read equal to write means an empty ring,
  // and end lies one past the last byte.
  s_corrections.rtcm.start = s_corrections.rtcm.buffer;
  s_corrections.rtcm.read = s_corrections.rtcm.buffer;
  s_corrections.rtcm.write = s_corrections.rtcm.buffer;
  s_corrections.rtcm.end = s_corrections.rtcm.buffer + sizeof(s_corrections.rtcm.buffer);
  Core_Set_Context(&c);
  return &c;
}

// Keeps the pointer without copying, so the object must outlive its use. After a null, the next
// accessor call binds the built-in context again and clears its records.
void Core_Set_Context(ruk_engine_ctx* c) { g_ctx = c; }
// Returns null while nothing is bound, unlike the accessors, so callers have to test the result.
ruk_engine_ctx* Core_Get_Context() { return g_ctx; }
uint32_t Core_Get_Run_State() { return ctx().run_state; }
uint32_t Core_Get_TTick() { return ctx().tick->tick; }

// ---- navigation configuration ------------------------------------------------------

int Core_Set_Fix_Control(uint32_t a, uint32_t b, uint32_t c, float x, float y) {
  // Zero leaves the second or third interval unset; those that are set must not be shorter than
  // the ones before them.
  if (b != 0 && b < a) return 0;
  if (c != 0 && (c < b || c < a)) return 0;
  // NaN needs its own test because it compares false with zero and would pass the sign checks.
  if (x < 0.0f || y < 0.0f || std::isnan(x) || std::isnan(y)) return 0;
  if (a == 0) return 0;  // no interval: the output rate below is unbounded
  ruk_nav_config* n = ctx().nav_config;
  // Bytes per fix times fixes per second, with the interval in milliseconds. With all twelve rates
  // at 1 a fix costs 1176 bytes: an interval of 200 gives 5880 and passes, 100 gives 11760 and is
  // refused. The rates stored at this moment are used, so they should be set before the interval.
  float rate = static_cast<float>(nmea_bytes_per_fix(n->nmea_rates)) * (1000.0f / static_cast<float>(a));
  if (rate >= 11520.0f) return 0;
  n->fix_interval = a;
  n->fix_interval2 = b;
  n->fix_interval3 = c;
  n->fix_threshold1 = x;
  n->fix_threshold2 = y;
  return 1;
}

int Core_Get_Fix_Control(uint32_t* a, uint32_t* b, uint32_t* c, float* x, float* y) {
  const ruk_nav_config* n = ctx().nav_config;
  if (a) *a = n->fix_interval;
  if (b) *b = n->fix_interval2;
  if (c) *c = n->fix_interval3;
  if (x) *x = n->fix_threshold1;
  if (y) *y = n->fix_threshold2;
  return 1;
}

int Core_Set_Nmea_Rates(uint32_t w0, uint32_t w1, uint32_t w2) {
  const uint32_t words[3] = {w0, w1, w2};
  uint8_t* r = ctx().nav_config->nmea_rates;
  // Rates are packed four to a word, lowest byte first: rate 6 comes from bits 16 to 23 of w1.
  for (int i = 0; i < RUK_NMEA_RATES; ++i) r[i] = static_cast<uint8_t>(words[i / 4] >> (8 * (i % 4)));
  return 1;
}

int Core_Set_Nav_Setting1(uint32_t v) {
  ctx().nav_config->setting1 = static_cast<uint8_t>(v);
  return 1;
}

int Core_Set_Nav_Setting4(uint32_t v) {
  if (v > 1) return 0;
  ctx().nav_config->setting4 = v;
  return 1;
}

int Core_Set_Nav_Setting5(uint32_t v) {
  if (v > 1) return 0;
  ctx().nav_config->setting5 = v;
  return 1;
}

int Core_Set_Sbas_Prn(uint32_t prn) {
  // Only the low byte counts, and 0 is accepted without the PRN range check.
  uint8_t p = static_cast<uint8_t>(prn);
  if (p != 0 && !sbas_prn_ok(p)) return 0;
  ctx().nav_config->sbas_prn = p;
  return 1;
}

int Core_Get_Sbas_Prn(uint8_t* prn) {
  // Reads the PRN from the SBAS status record, not the one stored by Core_Set_Sbas_Prn, so the two
  // can differ. The value is written even when the result is 0.
  uint8_t p = ctx().sbas_status->geo_prn;
  if (prn) *prn = p;
  return sbas_prn_ok(p) ? 1 : 0;
}

int Core_Set_Sbas_Flag(uint32_t v) {
  if (v > 1) return 0;
  ctx().nav_config->sbas_flag = v;
  return 1;
}

int Core_Get_Sbas_Flag(uint32_t* v) {
  if (v) *v = ctx().nav_config->sbas_flag;
  return 1;
}

int Core_Set_Session_Param(uint32_t v) {
  ctx().nav_config->session_param = static_cast<uint8_t>(v);
  return 1;
}

int Core_Get_Static_Nav_Threshold(float* f) {
  if (f) *f = ctx().nav_config->static_speed_threshold;
  return 1;
}

int Core_Get_Nav_Mode(uint8_t* b) {
  if (b) *b = ctx().nav_config->nav_mode;
  return 1;
}

int Core_Set_Option_Level(uint32_t level, uint32_t arg) {
  if (level > 5) return 0;
  // Level 0 switches the chip option off, any other level on; the argument is handed to the chip
  // call and not stored.
  chip_option_switch(level != 0, arg);
  ctx().nav_config->option_level = level;
  return 1;
}

int Core_Set_Sbas_Active(uint32_t v) {
  ruk_nav_config* n = ctx().nav_config;
  // Only the change from 0 to 1 clears the SBAS state, so repeating the call with 1 keeps what has
  // been gathered.
  if (v == 1 && n->sbas_active == 0) sbas_state_clear();
  n->sbas_active = static_cast<uint8_t>(v);
  return 1;
}

int Core_Set_Dgps_Mode(uint32_t mode) {
  ruk_nav_config* n = ctx().nav_config;
  if (mode > 3) return 0;
  // The interval is 0 after a bind, so Core_Set_Fix_Control has to run before any mode but 0 is
  // accepted.
  if (mode >= 1 && n->fix_interval < 200) return 0;
  // Setting the current mode again is a success without effect, which keeps the corrections
  // already held.
  if (mode != n->dgps_mode) {
    if (mode == 1) {
      rtcm_ring& r = ctx().corrections->rtcm;
      // Empties the byte ring so that mode 1 does not begin with bytes left from an earlier use.
      r.start = r.buffer;
      r.read = r.buffer;
      r.write = r.buffer;
      r.end = r.buffer + sizeof(r.buffer);
    }
    n->dgps_mode = mode;
    dgps_store_init(mode);
  }
  return 1;
}

int Core_Set_Sv_Mask(const uint8_t mask[RUK_MAX_SV]) {
  if (mask == nullptr) return 0;
  ruk_engine_ctx& c = ctx();
  std::memcpy(c.nav_config->sv_mask, mask, RUK_MAX_SV);
  for (int i = 0; i < RUK_MAX_SV; ++i) {
    // A non-zero mask entry excludes the SV. A zero entry does not make it usable again, so
    // exclusions add up over calls, and it is the resulting usable list that is saved.
    if (mask[i] != 0) c.sv_table->usable[i] = 0;
  }
  nvrec_save_sv_mask(c.sv_table->usable);
  return 1;
}

int Core_Get_Sv_Mask(uint8_t buf[RUK_MAX_SV]) {
  if (buf == nullptr) return 0;
  std::memcpy(buf, ctx().nav_config->sv_mask, RUK_MAX_SV);
  return 1;
}

// ---- fix and time ----------------------------------------------------------------------

uint32_t Core_Get_Data_Word8() { return ctx().fix->tick; }

int32_t Core_Get_GPS_Seconds() {
  const ruk_gps_time* t = ctx().gps_time;
  double tow = t->tow;
  // Written as a negated range test so that NaN, which fails both comparisons, also becomes 0.
  if (!(tow >= 0.0 && tow < 604800.0)) tow = 0.0;
  // Computed in 64 bits and truncated to whole seconds: week 2200 with 100.9 s gives 1330560100.
  // Every second of the weeks up to 3549 fits the 32-bit result.
  int64_t s = static_cast<int64_t>(t->week) * 604800 + static_cast<int64_t>(tow);
  return static_cast<int32_t>(s);
}

int Core_Get_Data_Fields(int16_t* week, double* tow, uint32_t* word) {
  const ruk_fix_record* f = ctx().fix;
  if (week) *week = f->week;
  if (tow) *tow = f->tow;
  if (word) *word = f->tick;
  return 1;
}

int Core_Get_Time_And_Uncertainty(double* bias, double* drift, float* u1, float* u2, float* u3) {
  const ruk_fix_record* f = ctx().fix;
  if (bias) *bias = f->clock_bias;
  if (drift) *drift = f->clock_drift;
  if (u1) *u1 = f->clock_bias_unc * static_cast<float>(kMetresToNs);
  // Only the uncertainties are scaled, from metres to nanoseconds (30 m gives about 100 ns); bias
  // and drift above go out as stored.
  if (u2) *u2 = f->clock_drift_unc * static_cast<float>(kMetresToNs);
  if (u3) *u3 = f->clock_unc * static_cast<float>(kMetresToNs);
  return 1;
}

int Core_Get_Velocity(float third[3], float* acc) {
  const ruk_fix_record* f = ctx().fix;
  if (third) {
    for (int i = 0; i < 3; ++i) third[i] = static_cast<float>(f->vel_ecef[i]);
  }
  if (acc) *acc = f->vel_acc;
  return 1;
}

int Core_Get_Motion(float* speed, float* heading, float* third, float* acc1, float* acc2) {
  const ruk_fix_record* f = ctx().fix;
  if (speed) *speed = f->speed_h_smoothed;
  if (heading) *heading = f->heading;
  // The third value is the Z component of the ECEF velocity, not a vertical speed.
  if (third) *third = static_cast<float>(f->vel_ecef[2]);
  if (acc1) *acc1 = f->vel_acc;
  if (acc2) *acc2 = f->vel_unc2;
  return 1;
}

int Core_Check_Export_Limits() {
  const ruk_fix_record* f = ctx().fix;
  // Both limits must be exceeded for a 0: a speed of 600 at height 10000 still returns 1.
  return (f->speed3d > 515.0f && f->height > 18270.0) ? 0 : 1;
}

int Core_Get_Coarse_Pos_Count(uint16_t* n) {
  if (n) *n = ctx().fix->coarse_pos_count;
  return 1;
}

int Core_Get_Fix_Status_A(uint8_t* b) {
  if (b) *b = ctx().fix->fix_status_a;
  return 1;
}

int Core_Get_Fix_Status_B(uint8_t* b) {
  if (b) *b = ctx().fix->fix_status_b;
  return 1;
}

int Core_Get_Fix_Time(int16_t* week, double* tow, float* drift, uint32_t* word) {
  const ruk_fix_record* f = ctx().fix;
  int16_t w = f->week;
  double t = f->tow;
  // Takes the clock bias off the fix time. It works on local copies, so the fix record keeps its
  // uncorrected time and repeated calls do not add up.
  gps_time_add(-f->clock_bias, &t, &w);
  if (week) *week = w;
  if (tow) *tow = t;
  // Divided by the speed of light, the uncertainty becomes a plain ratio;
  // Core_Get_Time_And_Uncertainty gives the same field scaled to nanoseconds.
  if (drift) *drift = static_cast<float>(f->clock_drift_unc / kLightSpeed);
  if (word) *word = f->tick;
  return 1;
}

int Core_Is_Fix_Settled(uint32_t n) {
  const ruk_fix_record* f = ctx().fix;
  // Needs a time status of at least n, a first fix in this session and a time class above 2, all
  // together.
  return (f->fix_time_status >= n && first_fix_made() && f->time_class > 2) ? 1 : 0;
}

int Core_Get_Pos_Record(ruk_pos_report* rec) {
  if (rec == nullptr) return 0;
  const ruk_fix_record* f = ctx().fix;
  std::memcpy(rec->acc_words, f->acc_words, sizeof(rec->acc_words));
  rec->fix_type = f->fix_type;
  rec->vel_quality = f->vel_quality;
  std::memcpy(rec->status_bytes, f->status_bytes, sizeof(rec->status_bytes));
  rec->solution_status = static_cast<uint8_t>(f->solution_status);
  std::memcpy(rec->dop_acc_block, f->dop_acc_block, sizeof(rec->dop_acc_block));
  return 1;
}

int Core_Get_Sv_Lists(ruk_sv_lists* rec) {
  if (rec == nullptr) return 0;
  const ruk_fix_record* f = ctx().fix;
  rec->status_byte = static_cast<uint8_t>(f->solution_status);
  std::memcpy(rec->slot_sv, f->slot_sv, sizeof(rec->slot_sv));
  std::memcpy(rec->slot_signal, f->slot_signal, sizeof(rec->slot_signal));
  std::memcpy(rec->slot_cn0, f->slot_cn0, sizeof(rec->slot_cn0));
  std::memcpy(rec->list_a, f->sv_list_a, sizeof(rec->list_a));
  std::memcpy(rec->list_b, f->sv_list_b, sizeof(rec->list_b));
  std::memcpy(rec->list_c, f->sv_list_c, sizeof(rec->list_c));
  return 1;
}

int Core_Get_Used_Sv_Flags(uint8_t buf[RUK_MAX_SV]) {
  if (buf == nullptr) return 0;
  const ruk_fix_record* f = ctx().fix;
  std::memset(buf, 0, RUK_MAX_SV);
  for (int k = 0; k < RUK_MAX_SV; ++k) {
    int sv = f->slot_sv[k];
    // The fix keeps its SVs by slot, the result is indexed by SV number less one: SV 7 used in
    // slot 0 sets buf[6].
    if (sv_ok(sv) && f->slot_used[k] != 0) buf[sv - 1] = 1;
  }
  return 1;
}

int Core_Get_Clock_Freq_Offset(int16_t* hz, float* unc) {
  ruk_engine_ctx& c = ctx();
  const ruk_fix_record* f = c.fix;
  int used = 0;
  for (int k = 0; k < RUK_MAX_SV; ++k) used += f->slot_used[k] != 0;
  int16_t h = 0;
  // Without a usable estimate the outputs are still written, as offset 0 with this wide
  // uncertainty, and the result is 0.
  float u = 3947.0f;
  int rc = 0;
  // The fix is trusted for the offset only with type above 3, more than three used slots, a drift
  // below 5e-6 and a bounded uncertainty.
  if (first_fix_made() && f->fix_type > 3 && used > 3 && std::fabs(f->clock_drift) < 5e-6 &&
      f->clock_unc < 300.0f) {
    h = freq_offset_hz(f->clock_drift);
    // Three times the uncertainty, converted to hertz: 1 m/s gives 3 / 0.1903 = 15.8 Hz.
    u = static_cast<float>(f->clock_unc * 3.0 / kL1Wavelength);
    rc = 1;
  } else if (c.stored_time->week > 1024 || (c.gps_time->week_valid && c.gps_time->week > 1024)) {
    // With only a plausible week known, the drift still held in the fix record is reported with a
    // fixed uncertainty.
    h = freq_offset_hz(f->clock_drift);
    u = 789.0f;
    rc = 1;
  }
  if (hz) *hz = h;
  if (unc) *unc = u;
  return rc;
}

int Core_Get_Restart_Condition(int* eph_count) {
  ruk_engine_ctx& c = ctx();
  int e = 0, a = 0;
  for (int i = 0; i < RUK_MAX_SV; ++i) {
    // SVs excluded by the mask count neither as ephemeris nor as almanac.
    if (!c.sv_table->usable[i]) continue;
    if (c.sv_table->eph_state[i] == 1) ++e;
    if (c.sv_table->alm_flag[i]) ++a;
  }
  if (eph_count) *eph_count = e;
  uint32_t s = c.fix->time_class;
  bool p = c.fix->status_bytes[0] != 0;
  if (s == 0) return 2;
  // 0 needs time class 3 or better, four ephemerides and the position status byte. With that byte
  // set, class 1, two ephemerides and ten almanacs give 1; three of each give 2, as does a missing
  // position or time class 0.
  if (s >= 3 && e > 3 && p) return 0;
  if (!p || (a <= 3 && e < 4)) return 2;
  return 1;
}

// ---- SV table ---------------------------------------------------------------------------

int Core_Get_Sv_Usable_List(uint8_t buf[RUK_MAX_SV]) {
  if (buf == nullptr) return 0;
  std::memcpy(buf, ctx().sv_table->usable, RUK_MAX_SV);
  return 1;
}

int Core_Get_Almanac(int sv, uint8_t buf[40]) {
  if (!sv_ok(sv) || buf == nullptr) return 0;
  const ruk_sv_table* t = ctx().sv_table;
  uint8_t flag = t->alm_flag[sv - 1];
  if (flag == 0) return 0;
  std::memcpy(buf, t->alm[sv - 1], 40);
  // Returns the stored flag itself, so callers should test for non-zero and not for 1.
  return flag;
}

int Core_Get_Ephemeris(int sv, uint8_t buf[100]) {
  if (!sv_ok(sv) || buf == nullptr) return 0;
  const ruk_sv_table* t = ctx().sv_table;
  if (t->eph_state[sv - 1] != 1) return 0;
  std::memcpy(buf, t->eph[sv - 1], 100);
  return 1;
}

int Core_Get_Aux_Flag(uint8_t* b) {
  if (b) *b = ctx().sv_table->aux_flag;
  return 1;
}

int Core_Get_Sv_Weights(float out[RUK_MAX_SV]) {
  if (out == nullptr) return 0;
  ruk_engine_ctx& c = ctx();
  for (int i = 0; i < RUK_MAX_SV; ++i) {
    if (c.sv_table->eph_state[i] == 1) {
      out[i] = 1.0f;
    } else {
      int n = 0;
      // Without an ephemeris the weight is the share of the three flags that are set: two of them
      // give 0.667.
      for (int k = 0; k < 3; ++k) n += c.mgmt->sv_flags[i][k] != 0;
      out[i] = static_cast<float>(n) / 3.0f;
    }
  }
  return 1;
}

// ---- measurement set ------------------------------------------------------------------------

int Core_Get_Chan_Doppler(int sv, float* hz) {
  if (hz == nullptr) return 0;
  int k = slot_of(sv);
  if (k < 0) return 0;
  *hz = ctx().meas->doppler[k];
  return 1;
}

int Core_Get_Chan_State(int sv) {
  int k = slot_of(sv);
  if (k < 0) return 0;
  // Bits 8 and 9 of the tracking flags. A result of 0 can also mean that the SV is not in the
  // measurement set.
  return (ctx().meas->track_flags[k] >> 8) & 0x3;
}

int Core_Get_Chan_Index(int sv) {
  int k = slot_of(sv);
  // RUK_MAX_SV stands for "not found" and lies one past the last channel, so it must be tested
  // before it is used as an index.
  return k < 0 ? RUK_MAX_SV : k;
}

// ---- filter state ------------------------------------------------------------------------------

int Core_Get_TTFF_Value(uint32_t* t) {
  if (t) *t = ctx().filter->first_fix_tick;
  return 1;
}

namespace {
int filter_status(int i, uint8_t* b) {
  // Entry 3 has no plain getter: it holds the time-set count last acknowledged by
  // Core_Ack_Time_Changed.
  if (b) *b = ctx().filter->status[i];
  return 1;
}
}  // namespace

int Core_Get_Filter_Status0(uint8_t* b) { return filter_status(0, b); }
int Core_Get_Filter_Status1(uint8_t* b) { return filter_status(1, b); }
int Core_Get_Filter_Status2(uint8_t* b) { return filter_status(2, b); }
int Core_Get_Filter_Status4(uint8_t* b) { return filter_status(4, b); }
int Core_Get_Filter_Status5(uint8_t* b) { return filter_status(5, b); }

int Core_Get_Time_Changed(uint8_t* b) {
  ruk_engine_ctx& c = ctx();
  // Stays 1 on every call until Core_Ack_Time_Changed copies the current count, so reading does
  // not consume the change.
  if (b) *b = c.gps_time->time_set_count != c.filter->status[3] ? 1 : 0;
  return 1;
}

int Core_Ack_Time_Changed() {
  ruk_engine_ctx& c = ctx();
  c.filter->status[3] = c.gps_time->time_set_count;
  return 1;
}

int Core_Get_Reset_Pending(uint8_t* b) {
  const ruk_nav_filter_state* f = ctx().filter;
  uint32_t r = f->reset_reason;
  // Only reset reasons 24 and 67 to 70 count, and only while the reset counter is still 0.
  bool pending_reason = r == 24 || (r >= 67 && r <= 70);
  if (b) *b = (pending_reason && f->reset_counter == 0) ? 1 : 0;
  return 1;
}

// ---- GEO navigation and sky list ------------------------------------------------------------

int Core_Set_Geo_Nav(uint32_t prn, uint32_t tick, uint8_t flag1, double ref_time, uint8_t flag2,
                     const double pos[3], const double vel[3], const double acc[3],
                     const double clock[2]) {
  if (!sbas_prn_ok(prn)) return 0;
  geo_nav_entry& g = ctx().corrections->geo;
  // An invalid entry is wiped first, so a leftover PRN or tick cannot make the test below refuse
  // the new data.
  if (g.valid == 0) {
    g.prn = 0;
    g.flag1 = g.flag2 = 0;
    g.rx_tick = 0;
    g.ref_time = 0.0;
    std::memset(g.pos, 0, sizeof(g.pos));
    std::memset(g.vel, 0, sizeof(g.vel));
    std::memset(g.acc, 0, sizeof(g.acc));
  }
  // A receive tick of 0x7FFFFFFF reserves the entry for its PRN: the same PRN may update it,
  // another is refused.
  if (g.prn != 0 && g.prn != prn && g.rx_tick == 0x7FFFFFFFu) return 0;
  g.prn = static_cast<uint8_t>(prn);
  g.flag1 = flag1;
  g.flag2 = flag2;
  g.rx_tick = tick;
  g.ref_time = ref_time;
  for (int i = 0; i < 3; ++i) {
    // Missing vectors are stored as zeros, so values from an earlier call never remain beside new
    // ones.
    g.pos[i] = pos ? pos[i] : 0.0;
    g.vel[i] = vel ? vel[i] : 0.0;
    g.acc[i] = acc ? acc[i] : 0.0;
  }
  g.clock[0] = clock ? clock[0] : 0.0;
  g.clock[1] = clock ? clock[1] : 0.0;
  g.valid = 1;
  return 1;
}

int Core_Get_Sky_List(uint8_t buf[128]) {
  if (buf == nullptr) return 0;
  ruk_engine_ctx& c = ctx();
  std::memset(buf, 0, 128);
  int j = 0;
  auto add = [&](uint8_t sv, int8_t elev, int16_t azim) {
    // Entry j uses byte j for the SV, byte 32 + j for the elevation and bytes 64 + 2j for the
    // azimuth. Entry 3 fills bytes 3, 35, 70 and 71, low azimuth byte first.
    buf[j] = sv;
    buf[j + 32] = static_cast<uint8_t>(elev);
    put_le16(buf + 2 * (j + 32), static_cast<uint16_t>(azim));
    ++j;
  };
  // Azimuths share the bytes from 64 on with the elevations of entries 32 on,
  // so the list holds at most 32 entries.
  uint32_t channels = c.meas_block->channel_count;
  if (channels > RUK_MAX_SV) channels = RUK_MAX_SV;
  bool tracked[RUK_MAX_SV + 1] = {};
  for (uint32_t k = 0; k < channels && j < RUK_MAX_SV; ++k) {
    int sv = c.meas_block->status[k].sv;
    if (!sv_ok(sv)) continue;
    // Remembered by SV number so that the pass over the fix slots below does not list the SV
    // twice.
    tracked[sv] = true;
    add(static_cast<uint8_t>(sv), c.sky->elevation[sv - 1], c.sky->azimuth[sv - 1]);
  }
  if (c.nav_config->sbas_active && sbas_prn_ok(c.sbas_geo->prn) && j < RUK_MAX_SV) {
    add(c.sbas_geo->prn, static_cast<int8_t>(std::lround(c.sbas_geo->elevation)),
        static_cast<int16_t>(std::lround(c.sbas_geo->azimuth)));
  }
  for (int k = 0; k < RUK_MAX_SV && j < RUK_MAX_SV; ++k) {
    int sv = c.fix->slot_sv[k];
    // SVs seen only in the fix record, with a signal of at least 4, are added with elevation -99
    // and azimuth 0 in place of a direction.
    if (!sv_ok(sv) || tracked[sv] || c.fix->slot_signal[k] < 4) continue;
    tracked[sv] = true;
    add(static_cast<uint8_t>(sv), -99, 0);
  }
  // No entry count is returned; the buffer was cleared first, so SV 0 marks the unused entries.
  return 1;
}

int ruk_epoch_hook_a(uint32_t* out) {
  (void)out;
  return 1;
}
int ruk_epoch_hook_b(uint32_t v) {
  (void)v;
  return 0;
}
