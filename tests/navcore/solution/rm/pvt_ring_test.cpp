// Position history: the consistency walk over older entries and the hold
// limits that depend on speed and consistency.
#include "solution/rm/pvt_ring.h"

#include <gtest/gtest.h>

#include <cmath>

#include "solution/engine_ctx.h"
#include "solution/nav/nav_fix_record.h"

namespace {

constexpr double kR = 6378137.0;
constexpr double kLat = 0.6;

// Entries pushed oldest first, each at `tow` moving north at `v_north`.
void fill(const std::vector<std::pair<double, double>>& tow_and_north_offset, double v_north, int16_t week = 2200) {
  pvt_ring* r = pvt_ring_record();
  pvt_ring_clear(r);
  for (const auto& e : tow_and_north_offset) {
    r->head = static_cast<uint8_t>((r->head + 1) % PVT_RING_SIZE);
    pvt_entry& x = r->entry[r->head];
    x = pvt_entry{};
    x.week = week;
    x.tow = e.first;
    x.llh[0] = kLat + e.second / kR;
    x.llh[1] = 0.1;
    x.llh[2] = 50;
    x.vel_ned[0] = v_north;
    if (r->count < PVT_RING_SIZE) ++r->count;
  }
}

TEST(PvtRing, GetCountsFromTheNewest) {
  fill({{100, 0}, {101, 0}, {102, 0}}, 0);
  pvt_entry e;
  ASSERT_EQ(pvt_ring_get(1, &e), 1);
  EXPECT_EQ(e.tow, 102);
  ASSERT_EQ(pvt_ring_get(3, &e), 1);
  EXPECT_EQ(e.tow, 100);
  EXPECT_EQ(pvt_ring_get(0, &e), 0);
  EXPECT_EQ(pvt_ring_get(4, &e), 0);
  EXPECT_EQ(pvt_ring_get(13, &e), 0);
}

TEST(PvtRing, ConsistencyWalksOlderEntriesUntilOneScoresAbove1000) {
  pvt_ring_clear(pvt_ring_record());
  EXPECT_EQ(pvt_ring_consistency(), 0);
  fill({{100, 0}}, 0);
  EXPECT_EQ(pvt_ring_consistency(), 1000) << "no older entry";
  // Entry 2 is 10 s older and predicts the newest 5.5 m off: 95 x 10 = 950,
  // not above 1000, so entry 3 (20 s, 5.5 m off) decides: 95 x 20.
  fill({{80, 5.5}, {90, 5.5}, {100, 0}}, 0);
  EXPECT_EQ(pvt_ring_consistency(), 1900);
  // Moving along its velocity the prediction lands 1.5 m short.
  fill({{80, 0}, {100, 2 * 20 + 1.5}}, 2.0);
  EXPECT_EQ(pvt_ring_consistency(), 99 * 20);
  // 120 m off scores nothing.
  fill({{80, 120}, {100, 0}}, 0);
  EXPECT_EQ(pvt_ring_consistency(), 1000);
}

TEST(PvtRing, ConsistencyCountsAcrossAWeekRollover) {
  pvt_ring* r = pvt_ring_record();
  fill({{604790, 3.5}}, 0, 2200);
  r->head = static_cast<uint8_t>((r->head + 1) % PVT_RING_SIZE);
  r->entry[r->head] = r->entry[(r->head + PVT_RING_SIZE - 1) % PVT_RING_SIZE];
  r->entry[r->head].week = 2201;
  r->entry[r->head].tow = 10;  // 20 s later
  r->entry[r->head].llh[0] = kLat;
  r->count = 2;
  EXPECT_EQ(pvt_ring_consistency(), 97 * 20);
}

TEST(PvtRing, HoldStatusByAgeAgainstTheSpeedLimit) {
  const struct {
    double v;        // north speed, m/s
    bool consistent;
    double age;
    uint32_t status;
    uint16_t held;
  } cases[] = {
      {3, false, 40, PVT_HOLD_CLAMPED, 25}, {3, false, 8, PVT_HOLD_FRESH, 8}, {3, false, 9, PVT_HOLD_HELD, 9},
      {3, true, 30, PVT_HOLD_HELD, 30},     {10, false, 21, PVT_HOLD_CLAMPED, 20},
      {10, true, 21, PVT_HOLD_HELD, 21},    {20, false, 11, PVT_HOLD_CLAMPED, 10},
      {20, true, 14, PVT_HOLD_HELD, 14},    {3, false, -1, PVT_HOLD_NONE, 0},
  };
  for (const auto& c : cases) {
    // Two entries 20 s apart on their track make the history consistent.
    if (c.consistent) fill({{80, -c.v * 20 + 1.5}, {100, 0}}, c.v);
    else fill({{100, 0}}, c.v);
    pvt_hold h{};
    h.status = 99;
    const uint32_t s = pvt_hold_extrapolate(&h, 2200, 100 + c.age);
    EXPECT_EQ(s, c.status) << c.v << " m/s, " << c.age << " s";
    EXPECT_EQ(h.status, c.status);
    if (s == PVT_HOLD_NONE) continue;
    EXPECT_EQ(h.age_s, c.held);
    EXPECT_NEAR((h.llh[0] - kLat) * kR, c.v * c.held, 0.01) << "moved along the velocity for the held age";
    EXPECT_EQ(h.llh[2], 50);
    EXPECT_EQ(h.vel[0], 0);
  }
}

TEST(PvtRing, EmptyHistoryHoldsNothing) {
  pvt_ring_clear(pvt_ring_record());
  pvt_hold h{};
  EXPECT_EQ(pos_extrapolate(&h, 2200, 100), PVT_HOLD_NONE);
  EXPECT_EQ(h.valid, 0u);
}

TEST(PvtRing, TheFixRecordInitialisationSeedsTheSessionOnce) {
  ruk_engine_ctx* c = Core_Context_Bind();
  pvt_ring* r = pvt_ring_record();
  pvt_ring_clear(r);
  c->gps_time->week = 2200;
  c->gps_time->tow = 345600.5;
  nav_fix_record_init(c->gps_time, c->nav_config, c->fix);
  EXPECT_EQ(r->seeded, 1);
  EXPECT_EQ(r->last_week, 2200);
  EXPECT_DOUBLE_EQ(r->last_tow, 345600.5);
  EXPECT_DOUBLE_EQ(r->entry[0].llh[0], c->fix->lat);
  EXPECT_EQ(r->count, 0);  // a seed is no fix of the history
  // A later initialisation of the same session leaves the seed.
  c->gps_time->tow = 345700.0;
  nav_fix_record_init(c->gps_time, c->nav_config, c->fix);
  EXPECT_DOUBLE_EQ(r->last_tow, 345600.5);
}

}  // namespace
