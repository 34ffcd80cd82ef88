#include "service.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "arc_ingest.h"
#include "arc_select.h"
#include "archive_file.h"
#include "drivers.h"
#include "earth_orientation.h"
#include "file_io.h"
#include "gen_state.h"
#include "gps_time.h"
#include "le_bytes.h"
#include "model_data.h"
#include "paths.h"
#include "port.h"
#include "pred_record.h"
#include "refresh.h"
#include "store_file.h"
#include "sv_elements.h"

namespace {

constexpr int32_t kWeekSeconds = 604800;
constexpr int32_t kFreshArc = 28800;
constexpr int32_t kArcAgeLimit = 518400;
constexpr int32_t kPredictionSpan = 633600;
constexpr int32_t kQualityInterval = 7200;
constexpr int32_t kWeekFloor = 990;

uint8_t g_sv_enabled[32] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                            1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
uint8_t g_sv_failed[32];
uint8_t g_order[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                       17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
// Pass state and request flags (generator thread; the agent sets requests).
uint8_t g_pos = 0, g_started = 0, g_fresh_seen = 0, g_order_built = 0, g_work_done = 0;
std::atomic<uint8_t> g_gen_requested{0}, g_refresh_requested{0};
uint8_t g_gen_running = 0, g_refresh_running = 0;
uint8_t g_fresh_arc = 0;
bool g_quality_evaluated = false;
std::atomic<bool> g_dir_set{false};

hrz_sv_workspace g_ws;
uint8_t g_directory[kHrzDirectorySize];

// Weeks of 990 and above must lie in the window; below count as no time.
bool week_outside(int32_t week) { return week >= kWeekFloor && !hrz_week_in_window(week); }

int target_days(int kind) {
  return kind == HRZ_ARC_SHORT ? 3 : kind == HRZ_ARC_MEDIUM || kind == HRZ_ARC_MEDIUM_FEW ? 5
                                   : kind == HRZ_ARC_LONG                                ? 7
                                                                                         : 0;
}

int version_date(uint8_t yy, uint8_t mm) {
  return (yy >= 90 ? 190000 : 200000) + yy * 100 + mm;
}

// Drops the expired arc: the whole ring when the arc ends at its newest
// entry, else the entries up to the arc's end.
void drop_arc(int sv, hrz_arc_record* rec) {
  if (rec->arc_newest == rec->ring_newest) {
    hrz_arc_empty_ring(sv);
  } else {
    rec->ring_oldest = static_cast<int16_t>((rec->arc_newest + 1) % kHrzArcRing);
    hrz_arc_write_oldest(sv, rec);
  }
}

struct heap_record {
  hrz_arc_record* p = static_cast<hrz_arc_record*>(hrz_port_malloc(sizeof(hrz_arc_record)));
  ~heap_record() { hrz_port_free(p); }
};

int sv_step(int n, int64_t t, int32_t week, int d) {
  if (hrz_mode_get() == HRZ_MODE_OFF || !hrz_sv_ok(n) || week_outside(week) ||
      g_sv_enabled[n - 1] == 0 || d == 0)
    return 0;
  g_fresh_arc = 0;
  heap_record hr;
  hrz_arc_record* rec = hr.p;
  if (rec == nullptr || hrz_arc_read_sv(n, rec) != 1) return 0;
  int32_t S = 0;
  uint8_t D = 0;
  uint16_t Nseg = 0;
  hrz_store_read_sv_header(n, &S, &D, &Nseg);
  const bool exists = Nseg >= 1 && Nseg <= kHrzStoreSegments;
  const int k = hrz_arc_select(n, rec);
  const int64_t N = rec->newest_time, L = rec->last_used;
  const int K = rec->kind & 0x7F;
  bool restart = false;
  if (k != HRZ_ARC_NONE) {
    if (exists && N - L < kFreshArc) {
      if ((D == 7 && K == HRZ_ARC_MEDIUM_FEW && rec->n_eph > 2) || (D < 7 && K != k)) {
        g_fresh_arc = 1;
        restart = true;
      }
    } else {
      g_fresh_arc = 1;
      restart = true;
      if (exists && N + 7200 + target_days(k) * 86400LL < S - 79200LL + target_days(K) * 86400LL) {
        g_fresh_arc = 0;
        restart = false;
      }
    }
  }
  if (t < 0) return 0;
  bool cont = false;
  if (t == 0) {
    if (!restart) {
      if (!exists) return 0;
      cont = true;
    }
  } else if (restart) {
    if (t - N > kArcAgeLimit) {
      drop_arc(n, rec);
      return 0;
    }
  } else {
    if (!(exists && t - S < kPredictionSpan)) return 0;
    cont = true;
  }
  int days;
  std::memset(&g_ws, 0, sizeof g_ws);
  if (!cont) {
    g_ws.restart = 1;
    const int target = target_days(k);
    days = target < d ? target : d;
    const bool complete = (days == 3 && k == HRZ_ARC_SHORT) ||
                          (days == 5 && (k == HRZ_ARC_MEDIUM || k == HRZ_ARC_MEDIUM_FEW));
    g_ws.days = static_cast<uint8_t>(complete ? 7 : days);
  } else {
    if (D == 7) return 7;
    days = d < 7 - D ? d : 7 - D;
    const bool complete = ((K == HRZ_ARC_MEDIUM || K == HRZ_ARC_MEDIUM_FEW) && D > 3) ||
                          (K == HRZ_ARC_SHORT && D > 1);
    g_ws.days = static_cast<uint8_t>(complete ? 7 - D : days);
    g_ws.restart = 0;
  }
  if (g_sv_failed[n - 1] != 0) return 0;
  if (hrz_propagate_extend(n, rec, &g_ws, cont ? 1 : 0, k == HRZ_ARC_SHORT ? 1 : 0, days) == 0) {
    g_sv_failed[n - 1] = 1;
    if (!cont) {
      hrz_arc_empty_ring(n);
      hrz_store_write_sv_header(n, 0, 0, 0);
    } else {
      hrz_arc_sync_oldest(n, rec);
      hrz_store_write_sv_header(n, S, 3, Nseg);
    }
    return 0;
  }
  if (g_ws.count > 0) hrz_store_write_sv(n, &g_ws);
  if (!cont) {
    rec->kind = static_cast<uint8_t>((rec->kind & 0x80) | (k & 0x7F));
    rec->last_used = rec->newest_time;
    hrz_arc_write_kind(n, rec);
    hrz_arc_write_last_used(n, rec);
    return days;
  }
  return D + days > 7 ? 7 : D + days;
}

// One pass step: 1 when the pass is finished.
int pass_step(int16_t week, int32_t tow) {
  hrz_stamp_pass();
  if (g_pos == 0 && g_started == 0) {
    if (g_fresh_seen != 0 || g_order_built == 0) {
      if (week != 0 || tow != 0) {
        uint8_t flags[32];
        hrz_api_get_sv_flags(week, tow, flags);
        hrz_order_by_flags(flags, g_order);
      }
      g_fresh_seen = 0;
      g_order_built = 1;
    }
    g_started = 1;
  }
  if (g_pos < 32) {
    const int64_t t = static_cast<int64_t>(week) * kWeekSeconds + tow;
    const int r = sv_step(g_order[g_pos], t, week, 1);
    if (g_fresh_arc != 0) g_fresh_seen = 1;
    if (r >= 1 && r <= 6) g_work_done = 1;
    ++g_pos;
    return 0;
  }
  g_pos = 0;
  g_started = 0;
  if (g_work_done != 0) {
    g_work_done = 0;
    return 0;
  }
  return 1;
}

int model_refresh_step() {
  if (!hrz_refresh_active()) {
    hrz_refresh_list list{};
    if (hrz_refresh_due(&list) && hrz_refresh_select(&list)) hrz_refresh_start(&list);
    if (!hrz_refresh_active()) return 1;
  }
  if (hrz_refresh_evaluate_next() != 0) {
    if (hrz_refresh_iteration_done() && hrz_refresh_choose()) hrz_refresh_apply();
    if (!hrz_refresh_finished()) return 0;
    if (hrz_refresh_accept()) {
      g_gen_requested = 1;
      hrz_refreshed_set();
    }
  }
  hrz_refresh_stop();
  return 1;
}

void quality_evaluate() {
  uint8_t carriers[32];
  const int32_t T = hrz_arc_newest_time(carriers);
  if (T == 0) return;
  const hrz_quality q = hrz_quality_get();
  if (g_quality_evaluated && static_cast<int64_t>(T) < static_cast<int64_t>(q.time) + kQualityInterval)
    return;
  heap_record hr;
  auto* ws = static_cast<hrz_sv_workspace*>(hrz_port_malloc(sizeof(hrz_sv_workspace)));
  if (hr.p == nullptr || ws == nullptr) {
    hrz_port_free(ws);
    return;
  }
  double sum = 0.0;
  int used = 0;
  const int32_t at = T - 900;
  const int32_t week = at / kWeekSeconds, sow = at % kWeekSeconds;
  for (int sv = 1; sv <= 32; ++sv) {
    if (carriers[sv - 1] == 0) continue;
    hrz_store_read_sv(sv, ws);
    double s[6];
    if (hrz_sv_state_at(week, sow, ws, s) != 1 || s[0] == 0.0 || s[1] == 0.0 || s[2] == 0.0)
      continue;
    hrz_arc_record* rec = hr.p;
    if (hrz_arc_read_sv(sv, rec) != 1) continue;
    if (rec->ring_oldest < 0 || rec->ring_newest < 0) continue;
    if (hrz_round_to_2h(rec->newest_time) != T) continue;
    const hrz_arc_entry& e = rec->ring[rec->ring_newest];
    if (e.time != T - 7200) continue;
    const double* o = e.xyz + 21;
    const double err = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]) -
                       std::sqrt(o[0] * o[0] + o[1] * o[1] + o[2] * o[2]);
    if (!(std::fabs(err) <= 500.0)) continue;
    sum += std::fabs(err);
    ++used;
  }
  hrz_port_free(ws);
  if (used < 5) return;
  const double mean = sum / used;
  const uint8_t cls = mean < 5 ? 4 : mean < 15 ? 3 : mean < 35 ? 2 : 1;
  hrz_quality_set(hrz_quality{cls, static_cast<float>(mean), T});
  g_quality_evaluated = true;
}

void mode_update() {
  if (hrz_mode_get() == HRZ_MODE_OFF) return;
  if (hrz_status_get() == HRZ_STATUS_FAILED) {
    hrz_mode_set(HRZ_MODE_OFF);
    return;
  }
  uint8_t flags[32];
  const int64_t now = hrz_arc_newest_time(flags);
  const hrz_arc_block_a* a = hrz_block_a();
  const hrz_arc_block_b* b = hrz_block_b();
  uint8_t dir[kHrzDirectorySize];
  hrz_store_read_directory(dir);
  if (hrz_recent_bad_orbit_count(dir) > 20) {
    hrz_mode_set(HRZ_MODE_REDUCED);
    return;
  }
  const uint8_t cls = hrz_quality_get().cls;
  const bool a_recent = a->time != 0 && now <= static_cast<int64_t>(a->time) + 7776000;
  if (cls == 1) {
    hrz_mode_set(HRZ_MODE_REDUCED);
  } else if (cls == 3 || cls == 4) {
    if ((b->flags & 0x0F) == 0 && (hrz_mode_get() != HRZ_MODE_REDUCED || a_recent))
      hrz_mode_set(HRZ_MODE_FULL);
    if (hrz_mode_get() == HRZ_MODE_REDUCED && a->time == 0 && hrz_get_pm_offset_x() == 0.0f &&
        hrz_get_pm_offset_y() == 0.0f)
      hrz_offsets_store(0.0f, 0.0f, 1);
  } else if (cls == 0) {
    if ((hrz_status_get() == 1 && !a_recent) || (b->flags & 0x0F) != 0)
      hrz_mode_set(HRZ_MODE_REDUCED);
  }
}

}  // namespace

const uint8_t* hrz_sv_enabled_table() { return g_sv_enabled; }

uint8_t hrz_age_class(int s) {
  if (s < 0) return 0;
  if (s < 16) return 1;
  if (s <= 26) return 2;
  if (s <= 37) return 3;
  if (s <= 48) return 4;
  if (s <= 59) return 5;
  if (s <= 70) return 6;
  if (s <= 87) return 7;
  return 0;
}

void hrz_order_by_flags(const uint8_t flags[32], uint8_t order[32]) {
  int n = 0;
  for (int sv = 1; sv <= 32; ++sv) {
    int pos = n;
    while (pos > 0 && flags[order[pos - 1] - 1] > flags[sv - 1]) {
      order[pos] = order[pos - 1];
      --pos;
    }
    order[pos] = static_cast<uint8_t>(sv);
    ++n;
  }
}

int hrz_api_set_path(const char* dir) {
  if (dir == nullptr || dir[0] != '/' || std::strlen(dir) > 250) return 0;
  if (hrz_paths_set(dir) != 1) return 0;
  g_dir_set = true;
  return 1;
}

int hrz_api_init() {
  static bool locks_made = false;
  g_fresh_arc = 0;
  std::memset(g_sv_failed, 0, sizeof g_sv_failed);
  hrz_set_follow_on(false);
  if (!locks_made) {
    for (unsigned i = 0; i < HRZ_GEN_LOCKS; ++i) hrz_port_gen_mutex_init(i);
    locks_made = true;
  }
  hrz_mode_quality_clear();
  g_quality_evaluated = false;
  g_pos = g_started = g_fresh_seen = g_order_built = g_work_done = 0;
  g_gen_requested = g_refresh_requested = 0;
  g_gen_running = g_refresh_running = 0;
  hrz_refresh_reset();
  if (!g_dir_set || hrz_model_data_init() != 1) {
    hrz_status_set(HRZ_STATUS_FAILED);
    return 0;
  }
  const int recreated = hrz_archive_startup_check();
  hrz_store_open_or_create(recreated);
  std::memset(&g_ws, 0, sizeof g_ws);
  hrz_store_read_directory(g_directory);
  hrz_read_enable_table(hrz_path_enable(), g_sv_enabled);
  const uint8_t* h = hrz_model_data_areas()->header;
  const int model_date = version_date(h[40], h[41]);
  const bool dir_zero = g_directory[384] == 0 && g_directory[385] == 0;
  if (dir_zero || version_date(g_directory[384], g_directory[385]) != model_date)
    hrz_store_reset(g_directory, h[40], h[41]);
  hrz_mode_set(HRZ_MODE_FULL);
  hrz_status_set(HRZ_STATUS_READY);
  return 1;
}

int hrz_api_put_broadcast_eph(int sv, const uint32_t words[24]) {
  if (hrz_mode_get() == HRZ_MODE_OFF || words == nullptr) return 0;
  if (hrz_sv_ok(sv)) {
    hrz_gen_lock lock(HRZ_LOCK_INSERT);
    hrz_arc_insert(sv, words);
  }
  quality_evaluate();
  return 0;
}

int hrz_api_check_status(int16_t week, int32_t tow) {
  if (hrz_mode_get() == HRZ_MODE_OFF) return 0;
  if (week_outside(week)) {
    hrz_status_set(HRZ_STATUS_FAILED);
    return 0;
  }
  const int64_t t = static_cast<int64_t>(week) * kWeekSeconds + tow;
  heap_record hr;
  if (hr.p == nullptr) return 0;
  int count = 0;
  for (int n = 1; n <= 32; ++n) {
    if (g_sv_enabled[n - 1] == 0 || g_sv_failed[n - 1] != 0) continue;
    hrz_arc_record* rec = hr.p;
    if (hrz_arc_read_sv(n, rec) != 1) break;
    int32_t S = 0;
    uint8_t D = 0;
    uint16_t Nseg = 0;
    hrz_store_read_sv_header(n, &S, &D, &Nseg);
    const bool exists = Nseg >= 1 && Nseg <= kHrzStoreSegments;
    int pending = 0;
    bool stale = false;
    int64_t N = 0;
    if (exists && D <= 6) {
      pending = 1;
    } else {
      const int k = hrz_arc_select(n, rec);
      if (k != HRZ_ARC_NONE) {
        N = rec->newest_time;
        const bool fresh_enough = N - rec->last_used < kFreshArc && exists &&
                                  ((rec->kind & 0x7F) != HRZ_ARC_MEDIUM_FEW ||
                                   (rec->n_eph & 0x7F) < 3);
        if (!fresh_enough) {
          stale = true;
          pending = 1;
        }
      }
    }
    if (t <= 0) {
      count += pending;
    } else if (stale) {
      if (t - N <= kArcAgeLimit) count += pending;
      else drop_arc(n, rec);
    } else if (!exists || t - S < kPredictionSpan) {
      count += pending;
    }
  }
  if (count >= 1 && count <= 32) g_gen_requested = 1;
  hrz_refresh_list list{};
  if (hrz_refresh_due(&list)) {
    count += 64;
    g_refresh_requested = 1;
  }
  return count;
}

int hrz_api_generate(int16_t week, int32_t tow) {
  quality_evaluate();
  mode_update();
  const uint8_t mode = hrz_mode_get();
  if (mode == HRZ_MODE_OFF || week_outside(week)) return 1;
  if (mode == HRZ_MODE_REDUCED && g_gen_requested != 0 && g_refresh_requested != 0)
    g_gen_requested = 0;
  if (g_gen_requested != 0) {
    g_gen_requested = 0;
    g_gen_running = 1;
  }
  if (g_gen_running != 0) {
    if (pass_step(week, tow) == 0) return 0;
    g_gen_running = 0;
    if (hrz_refreshed_get()) hrz_refreshed_clear();
  }
  if (g_refresh_requested != 0) {
    g_refresh_requested = 0;
    g_refresh_running = 1;
  }
  if (g_refresh_running != 0) {
    if (model_refresh_step() == 1) g_refresh_running = 0;
    return 0;
  }
  return 1;
}

int hrz_api_get_sv_flags(int16_t week, int32_t tow, uint8_t flags[32]) {
  if (flags == nullptr) return 0;
  std::memset(flags, 0, 32);
  const uint8_t mode = hrz_mode_get();
  if (mode == HRZ_MODE_OFF || mode == HRZ_MODE_REDUCED) return 0;
  if (week_outside(week)) {
    hrz_status_set(HRZ_STATUS_FAILED);
    return 0;
  }
  hrz_store_sv_flags(week, tow, flags);
  return 1;
}

int hrz_api_get_predicted_eph(int sv, int16_t week, int32_t tow, uint8_t record[48]) {
  if (record == nullptr) return 0;
  auto* ws = static_cast<hrz_sv_workspace*>(hrz_port_malloc(sizeof(hrz_sv_workspace)));
  auto* dir = static_cast<uint8_t*>(hrz_port_malloc(kHrzDirectorySize));
  struct release {
    void* a;
    void* b;
    ~release() {
      hrz_port_free(a);
      hrz_port_free(b);
    }
  } rel{ws, dir};
  if (ws == nullptr || dir == nullptr) return 0;
  std::memset(record, 0, kHrzPredRecordSize);
  const uint8_t mode = hrz_mode_get();
  if (mode == HRZ_MODE_OFF || mode == HRZ_MODE_REDUCED || !hrz_sv_ok(sv)) return 0;
  if (week_outside(week)) {
    hrz_status_set(HRZ_STATUS_FAILED);
    return 0;
  }
  hrz_store_read_sv(sv, ws);
  hrz_store_read_directory(dir);
  hrz_sv_elements el{};
  int s = -1;
  if (hrz_sv_elements_at(week, tow, ws, hrz_model_data_areas(), &el, &s) != 1) return 0;
  if (!(el.e <= 0.05) || !(el.a >= 22090000.0 && el.a <= 36000000.0) ||
      !(el.i0 >= 0.673 && el.i0 <= 1.25))
    return 0;
  hrz_arc_clock clk{};
  if (hrz_arc_read_clock(sv, &clk) != 1) return 0;
  const int64_t t = static_cast<int64_t>(week) * kWeekSeconds + tow;
  const int ok = clk.time >= 0 && std::llabs(static_cast<int64_t>(ws->start) - clk.time) <= 691200;

  hrz_eph_fields f{};
  hrz_elements_to_fields(el, hrz_clock_terms{clk.time, clk.af0, clk.af1, clk.af2}, &f);
  const hrz_dir_entry de = hrz_directory_entry(dir, sv);
  uint8_t p[42] = {};
  p[0] = static_cast<uint8_t>(sv);
  hrz_put_u16(p + 1, f.week);
  p[3] = 0;
  hrz_put_u16(p + 4, f.toe);
  hrz_put_u16(p + 6, f.af1);
  p[8] = static_cast<uint8_t>(f.af0);
  p[9] = static_cast<uint8_t>(f.af0 >> 8);
  p[10] = static_cast<uint8_t>(f.af0 >> 16);
  hrz_put_i32(p + 11, f.M0);
  hrz_put_u32(p + 15, f.e);
  hrz_put_u32(p + 19, f.sqrt_a);
  hrz_put_i32(p + 23, f.omega0);
  hrz_put_i32(p + 27, f.i0);
  hrz_put_i32(p + 31, f.omega);
  p[35] = hrz_age_class(s);
  hrz_put_i32(p + 36, clk.time);
  p[40] = de.orbit_class;
  p[41] = t - clk.time < 259201 ? 0 : de.clock_class;
  hrz_pred_record_permute(p, record);
  return ok;
}
