/*
 * Takes a GPS time from the host, moves it to the engine's current tick and decides whether it
 * should replace the time already held. Accuracies are compared in microseconds through a table
 * that gives each time status its bound. An accepted time is written to the engine's time record,
 * to the host record as it was supplied, and to the assistance store as a time aid.
 */
#include "solution/host_time.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "satdata/assist/assist_store.h"
#include "satdata/geodesy.h"
#include "shell/log/dbglog.h"
#include "solution/agps/agpsmgr.h"
#include "solution/engine_ctx.h"

namespace {

ruk_host_time g_host;

// Accuracy bound (µs) of time status s at index s - 1.
constexpr int64_t kStatusBound[11] = {200000000, 20000000, 3330000, 999000, 333000, 99900,
                                      33300,     9990,     3330,    999,    250};

int64_t bound_of(uint32_t s) { return s >= 1 && s <= 11 ? kStatusBound[s - 1] : 0; }

// The taken time becomes the assistance store's time aid, held at the
// record's tick with the host's accuracy as its variance; the navigation
// filter's time records and the stored-time readers take it from there.
void hold_time_aid(int16_t week, double tow, double accuracy, uint32_t tick) {
  assist_store* s = assist_store_get();
  s->time_week = week;
  s->time_tow = tow;
  s->time_tick = tick;
  s->time_variance = static_cast<float>(accuracy * accuracy);
  s->time_quality = 1;
  s->time_valid = 1;
  s->time_second_mark = 1;
}

}  // namespace

// Points at the live record, which changes only when a host time is accepted and is all zero
// before that.
const ruk_host_time* ruk_host_time_record() { return &g_host; }

int time_status_for_us(int64_t c) {
  // Searches from the tightest bound, so the highest status that still covers c wins: 1000 µs
  // misses 250 and 999 and gets status 9. Beyond 200 s the result is 0.
  for (int n = 11; n >= 1; --n)
    if (c <= bound_of(static_cast<uint32_t>(n))) return n;
  return 0;
}

int API_Set_GPS_Time(int week, double tow, double accuracy, uint32_t tick) {
  ruk_engine_ctx* ctx = Core_Get_Context();
  if (!ctx || !ctx->gps_time) return 0;
  if (ctx->run_state != RUN_PIPELINE_START && ctx->run_state != RUN_RUNNING) {
    char line[48];
    std::snprintf(line, sizeof(line), "API_Set_GPS_Time:GPS_Exe_State,%d", static_cast<int>(ctx->run_state));
    pksn_debug_line(line);
    return 0;
  }
  // The ranges on tow and accuracy are negated so that NaN fails them too.
  if (week < 1025 || week > 3071 || !(tow >= 0 && tow <= 604800) || !(accuracy >= 0 && accuracy <= 1000)) return 0;
  ruk_gps_time* g = ctx->gps_time;
  if (ctx->fix && ctx->fix->fix_type >= 4 && g->time_status >= 11) {
    pksn_debug_printf("API_Set_GPS_Time:Pos_FixType,%d,TOW_stat,%d", static_cast<int>(ctx->fix->fix_type),
                      static_cast<int>(g->time_status));
    return 0;
  }
  const int64_t c = std::llround(accuracy * 1e6);
  // Each attempt works from one snapshot of the time record. If the tick or status has moved by
  // the time of the store, the result belongs to an old instant and is worked out again, four
  // times at most.
  for (int attempt = 1; attempt <= 4; ++attempt) {
    const uint8_t week_valid = g->week_valid;
    const uint32_t s = g->time_status;
    const uint32_t k = g->tick;
    const int16_t rweek = g->week;
    const double rtow = g->tow;
    int16_t w2 = static_cast<int16_t>(week);
    double t2 = tow;
    // The signed tick difference in milliseconds carries the host time to tick k, and works
    // backwards if the host's tick is the later one.
    gps_time_add(static_cast<double>(static_cast<int32_t>(k - tick)) * 0.001, &t2, &w2);
    if (s != 0 && week_valid && c > bound_of(s)) {
      const int64_t h = std::llround((t2 - rtow) * 1000.0) + static_cast<int64_t>(w2 - rweek) * 604800000;
      // A host time coarser than the held one wins only if they disagree by more than about four
      // times their summed bounds; c and the bound are in µs and h in ms. With 1 s against status
      // 9, j is (1000000 + 3330 - 1) / 250 = 4013 ms.
      const int64_t j = (c + bound_of(s) - 1) / 250;
      const int use = std::llabs(h) > j ? 1 : 0;
      if (!use) {
        pksn_debug_printf("Use_New_Time,%d,count,%d,%d,%d,Local,%d,%f", use, attempt, static_cast<int>(h),
                          static_cast<int>(j), rweek, rtow);
        return 0;
      }
    }
    pksn_debug_printf("Use_New_Time,%d,count,%d[%d,%d,%d,%d]", 1, attempt, week_valid, static_cast<int>(s),
                      static_cast<int>(c), static_cast<int>(bound_of(s)));
    const int n = time_status_for_us(c);
    pksn_debug_printf("count,%d,DBts:%d,%d,loc,%d,%d,new:%d", attempt, static_cast<int>(g->tick),
                      static_cast<int>(g->time_status), static_cast<int>(k), static_cast<int>(s), n);
    if (g->tick == k && g->time_status == s) {
      g->time_status = static_cast<uint32_t>(n);
      g->week_valid = 1;
      g->week = w2;
      g->tow = t2;
      g->clock_bias = 0.0;
      // The host record keeps the time at the host's own tick, while the time aid below gets the
      // time carried to the engine's tick.
      g_host.week = static_cast<int16_t>(week);
      g_host.tow = tow;
      g_host.accuracy = static_cast<float>(accuracy);
      g_host.tick = tick;
      hold_time_aid(w2, t2, accuracy, g->tick);
      return 1;
    }
  }
  return 0;
}
