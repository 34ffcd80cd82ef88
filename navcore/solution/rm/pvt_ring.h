// Position history of the power-mode controller: the last 12 fixes of type 4
// or better, taken at most once per GPS second, the consistency score of the
// recent motion, and the position hold that dead-reckons the newest entry
// along its velocity for a time that depends on speed and consistency.
// Engine thread only.
#pragma once

#include <cstdint>

struct ruk_engine_ctx;
struct ruk_fix_record;

constexpr int PVT_RING_SIZE = 12;

struct pvt_entry {
  int16_t week;
  double tow;           // s
  double llh[3];        // latitude, longitude (rad), height (m)
  double vel_ned[3];    // m/s
  double speed;         // m/s
  uint32_t solution_word;
};

struct pvt_ring {
  int16_t last_week;    // last update attempt
  double last_tow;
  uint8_t seeded;       // entry 0 seeded from the session's first fix
  uint8_t head;         // newest entry, 0..11
  uint8_t count;        // valid entries, 0..12
  pvt_entry entry[PVT_RING_SIZE];
};

// Hold statuses.
enum { PVT_HOLD_NONE = 0, PVT_HOLD_CLAMPED = 1, PVT_HOLD_HELD = 2, PVT_HOLD_FRESH = 3 };

struct pvt_hold {
  uint32_t valid;       // 1
  int16_t week;
  double tow;
  double llh[3];
  double vel[3];        // always 0
  uint32_t zero;
  uint32_t status;      // PVT_HOLD_*
  uint16_t age_s;       // whole seconds (clamped to the limit)
};

// The controller's ring (the functions below without a ring argument use it).
pvt_ring* pvt_ring_record();
// Per-epoch update from the context's fix record and GPS time.
void pvt_ring_update(ruk_engine_ctx* ctx, pvt_ring* ring);
// Seeds entry 0 once per session from a fix record.
void pvt_ring_seed(const ruk_fix_record* fix);
// Copies the k-th newest entry (k = 1 the newest); 0 when k is 0, above 12
// or above the count.
int pvt_ring_get(int k, pvt_entry* out);
// 0 (empty), 1000 (no decision) or a score above 1000 (consistent motion).
int32_t pvt_ring_consistency();
// Hold status 0..3; fills `out` (only its status when 0).
uint32_t pvt_hold_extrapolate(pvt_hold* out, int16_t week, double tow);
// The same under the name the fault handling of the filter uses.
inline uint32_t pos_extrapolate(pvt_hold* out, int16_t week, double tow) {
  return pvt_hold_extrapolate(out, week, tow);
}
void pvt_ring_clear(pvt_ring* ring);
// Moves a position along a north/east velocity for dt seconds (flat earth,
// products in single precision); the height is kept.
void pvt_dead_reckon(const double llh[3], const double vel_ned[3], float dt, double cos_lat, double out[3]);
