/*
 * Keeps the newest solutions in a static ring and uses them to bridge a short gap in positioning.
 * pvt_ring_update adds an entry when time has moved on by a second and the fix status is good
 * enough. pvt_ring_consistency then checks whether older entries, moved along their own velocity,
 * land near the newest one, and pvt_hold_extrapolate turns that verdict and the speed into how
 * long the newest entry may be carried forward. An entry's latitude and longitude are in radians.
 */
#include "solution/rm/pvt_ring.h"

#include <cmath>
#include <cstring>

#include "shell/log/dbglog.h"
#include "solution/engine_ctx.h"
#include "solution/nav_math/local_frame.h"
#include "solution/nav_math/vec.h"
#include "solution/solution_hooks.h"

namespace {

// Metres; one radius serves both axes, and the height above it is neglected.
constexpr double kEarthRadius = 6378137.0;

pvt_ring g_ring{};

// Entry k (1 = newest) or null.
const pvt_entry* nth(const pvt_ring& r, int k) {
  if (k <= 0 || k > PVT_RING_SIZE || k > r.count) return nullptr;
  // head is the newest entry and older ones lie before it; adding PVT_RING_SIZE keeps the left
  // side from going negative, so with head 0 the second newest is the last slot.
  return &r.entry[(r.head + PVT_RING_SIZE - (k - 1)) % PVT_RING_SIZE];
}

void fill_entry(pvt_entry* e, const ruk_fix_record* fix) {
  e->week = fix->week;
  e->tow = fix->tow;
  e->llh[0] = fix->lat;
  e->llh[1] = fix->lon;
  e->llh[2] = fix->height;
  float m[9];
  ned_matrix(fix->lat, fix->lon, m);
  ned_rotate(m, fix->vel_ecef, e->vel_ned);
  e->speed = fix->speed3d;
  e->solution_word = fix->tick;
}

}  // namespace

pvt_ring* pvt_ring_record() { return &g_ring; }

// v holds north and east speed in m/s; the height is passed through. 10 m/s north for 10 s adds
// 100 / 6378137, about 0.0000157 rad. cos_lat must not be 0, as the east step is divided by it.
void pvt_dead_reckon(const double llh[3], const double v[3], float dt, double cos_lat, double out[3]) {
  const float dlat = static_cast<float>(v[0]) * dt / static_cast<float>(kEarthRadius);
  const float dlon = static_cast<float>(v[1]) * dt / static_cast<float>(kEarthRadius * cos_lat);
  out[0] = llh[0] + dlat;
  out[1] = llh[1] + dlon;
  out[2] = llh[2];
}

void pvt_ring_clear(pvt_ring* ring) {
  if (ring == nullptr) {
    rir_log(DBG_ALO, DBG_ERR, "CpiPtrX", "%s", "");
    return;
  }
  std::memset(ring, 0, sizeof(*ring));
}

void pvt_ring_update(ruk_engine_ctx* ctx, pvt_ring* ring) {
  if (ring == nullptr || ctx == nullptr || ctx->fix == nullptr || ctx->gps_time == nullptr) {
    rir_log(DBG_ALO, DBG_ERR, "CduPtrX", "%X,%X", ring != nullptr, ctx != nullptr);
    return;
  }
  const ruk_gps_time* g = ctx->gps_time;
  // The week term carries the difference over a week change: from tow 604799.5 to 0.5 of the next
  // week gives 604800 - 604799 = 1 s, just enough to store.
  const double dt = (g->week - ring->last_week) * 604800.0 + (g->tow - ring->last_tow);
  if (dt >= 1.0) {
    rir_log(DBG_ALO, DBG_IF1, "CdmPvtU", "%s", "");
    uint32_t status = 0;
    Core_Get_Fix_Status(&status);
    if (status > 3) {
      // Advanced before the write, so head names the newest entry; once the ring is full the
      // oldest is overwritten.
      ring->head = static_cast<uint8_t>((ring->head + 1) % PVT_RING_SIZE);
      fill_entry(&ring->entry[ring->head], ctx->fix);
      if (ring->count < PVT_RING_SIZE) ++ring->count;
    }
  } else {
    rir_log(DBG_ALO, DBG_IF2, "CdmTdif", "Too small Tdiff,%d,%d,%f,%f, %f", g->week, ring->last_week, g->tow,
            ring->last_tow, dt);
  }
  // Moves with every call, stored or not, so dt is the time since the previous call and not since
  // the last entry.
  ring->last_week = g->week;
  ring->last_tow = g->tow;
}

void pvt_ring_seed(const ruk_fix_record* fix) {
  // Works once until the ring is cleared. The time set here is what the next pvt_ring_update
  // measures from.
  if (fix == nullptr || g_ring.seeded) return;
  g_ring.last_week = fix->week;
  g_ring.last_tow = fix->tow;
  fill_entry(&g_ring.entry[0], fix);
  g_ring.seeded = 1;
}

int pvt_ring_get(int k, pvt_entry* out) {
  const pvt_entry* e = nth(g_ring, k);
  if (e == nullptr) return 0;
  if (out) *out = *e;
  return 1;
}

// Gives 0 for an empty ring, 1000 when no older entry confirms the newest, and more than 1000 as
// soon as one does.
int32_t pvt_ring_consistency() {
  const pvt_entry* n = nth(g_ring, 1);
  if (n == nullptr) {
    rir_log(DBG_ALO, DBG_IF2, "NoPvtDb", "Get_Idx_No_DB");
    return 0;
  }
  const double cos_lat = std::cos(n->llh[0]);
  int32_t result = 1000;
  for (int k = 2; k <= PVT_RING_SIZE && result <= 1000; ++k) {
    const pvt_entry* e = nth(g_ring, k);
    if (e == nullptr) {
      result = 1000;
      continue;
    }
    const int32_t dt = (n->week - e->week) * 604800 + static_cast<int32_t>(n->tow - e->tow);
    if (dt < 0) {
      rir_log(DBG_ALO, DBG_WRN, "OldPosA", "%d", dt);
      result = 1000;
      continue;
    }
    double pred[3];
    pvt_dead_reckon(e->llh, e->vel_ned, static_cast<float>(dt), cos_lat, pred);
    const float d = std::sqrt(llh_hdist2(pred, n->llh, static_cast<float>(cos_lat)));
    const int32_t score = d > 0.0f && d <= 100.0f ? 100 - static_cast<int32_t>(d) : 0;
    // Weighs closeness by time: 5.3 m off after 20 s scores 95 * 20 = 1900 and is accepted. At 10
    // s or less the product can't exceed 1000, so such an entry proves nothing and the search goes
    // on to an older one.
    result = dt >= 1 && dt <= 100 ? score * dt : 0;
    if (result <= 1000) {
      result = 1000;
      continue;
    }
    rir_log(DBG_ALO, DBG_IF2, "PvtRing", "%d,%d,%.1f,%d", k, dt, static_cast<double>(d), result);
    break;
  }
  return result;
}

uint32_t pvt_hold_extrapolate(pvt_hold* out, int16_t week, double tow) {
  const int32_t c = pvt_ring_consistency();
  const pvt_entry* n = nth(g_ring, 1);
  uint32_t status = PVT_HOLD_NONE;
  float age = 0;
  if (c != 0 && n != nullptr) {
    age = static_cast<float>((week - n->week) * 604800.0 + (tow - n->tow));
    // A time before the newest entry leaves the status at PVT_HOLD_NONE.
    if (age >= 0) {
      const double v = std::sqrt(n->vel_ned[0] * n->vel_ned[0] + n->vel_ned[1] * n->vel_ned[1]);
      const bool sure = c > 1000;
      // The faster the motion, the shorter the hold; a confirmed ring gains 5 or 10 s. At 10 m/s
      // and confirmed the limit is 30 s: age 8 is fresh, 20 is held, and 40 is clamped to 30.
      const float limit = v < 5.0 ? (sure ? 35.0f : 25.0f) : v < 15.0 ? (sure ? 30.0f : 20.0f) : (sure ? 15.0f : 10.0f);
      if (age > limit) {
        status = PVT_HOLD_CLAMPED;
        age = limit;
      } else {
        status = age < limit / 3 ? PVT_HOLD_FRESH : PVT_HOLD_HELD;
      }
    }
  }
  if (out == nullptr) return status;
  if (status == PVT_HOLD_NONE) {
    // Only the status is written; the rest of the caller's record stays as it was.
    out->status = status;
    return status;
  }
  std::memset(out, 0, sizeof(*out));
  out->valid = 1;
  // The requested time goes out even when the age was clamped; age_s then shows the shorter time
  // the position was really moved by, in whole seconds.
  out->week = week;
  out->tow = tow;
  pvt_dead_reckon(n->llh, n->vel_ned, age, std::cos(n->llh[0]), out->llh);
  out->status = status;
  out->age_s = static_cast<uint16_t>(age);
  return status;
}
