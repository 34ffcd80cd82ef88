// Arc selection over rings of known spacing, and the insertion of handed-over
// ephemerides with their follow-on entries.
#include "ephext/arc_select.h"

#include <memory>
#include <vector>

#include "day_fixture.h"
#include "ephext/arc_ingest.h"
#include "ephext/gps_time.h"

namespace {

const int32_t kT0 = 1316 * 604800;

class HrzArcs : public HrzDay {
 protected:
  void SetUp() override {
    HrzDay::SetUp();
    rec_ = std::make_unique<hrz_arc_record>();
  }
  // A ring of entries at the given offsets (oldest first) from kT0, starting
  // at ring index first.
  hrz_arc_record* ring(const std::vector<int32_t>& offsets, int first = 0, uint8_t kind = 0) {
    *rec_ = hrz_arc_record{};
    int idx = first;
    for (int32_t off : offsets) {
      rec_->ring[idx].time = kT0 + off;
      idx = (idx + 1) % 24;
    }
    rec_->ring_oldest = static_cast<int16_t>(first);
    rec_->ring_newest = static_cast<int16_t>((first + offsets.size() - 1) % 24);
    rec_->kind = kind;
    return rec_.get();
  }
  static std::vector<int32_t> every(int n, int32_t step) {
    std::vector<int32_t> v;
    for (int i = 0; i < n; ++i) v.push_back(i * step);
    return v;
  }
  std::unique_ptr<hrz_arc_record> rec_;
};

TEST_F(HrzArcs, KindsByRingSpacing) {
  const struct {
    const char* what;
    std::vector<int32_t> offsets;
    int first;
    int kind, n;
  } cases[] = {
      {"6-hourly over 3.5 days", every(15, 21600), 0, HRZ_ARC_LONG, 15},
      {"full ring, 2-hourly", every(24, 7200), 5, HRZ_ARC_LONG, 24},
      {"two entries 20 h apart", {0, 72000}, 23, HRZ_ARC_MEDIUM_FEW, 2},
      {"three entries 12 h apart", every(3, 43200), 0, HRZ_ARC_MEDIUM, 3},
      {"one entry", {0}, 7, HRZ_ARC_SHORT, 1},
      {"a 37-h gap before the newest", {0, 7200, 140400}, 0, HRZ_ARC_SHORT, 1},
  };
  for (const auto& c : cases) {
    hrz_arc_record* r = ring(c.offsets, c.first);
    EXPECT_EQ(hrz_arc_select(4, r), c.kind) << c.what;
    EXPECT_EQ(r->n_eph, c.n) << c.what;
    EXPECT_EQ(r->n_samples, 8 * c.n) << c.what;
    EXPECT_EQ(r->arc_newest, r->ring_newest) << c.what;
    EXPECT_DOUBLE_EQ(r->arc_end, hrz_gps_seconds_to_mjd(kT0 + c.offsets.back())) << c.what;
    EXPECT_DOUBLE_EQ(r->arc_start,
                     hrz_gps_seconds_to_mjd(kT0 + c.offsets[c.offsets.size() - c.n]))
        << c.what;
  }
}

TEST_F(HrzArcs, FollowOnMarkAndBadRings) {
  hrz_arc_record* r = ring({0, 7200}, 0, kHrzArcFollowOnMark);
  ASSERT_EQ(hrz_arc_select(4, r), HRZ_ARC_SHORT);
  EXPECT_EQ(r->arc_newest, 0);  // the regular entry, not the follow-on one
  r = ring({7200, 0});
  EXPECT_EQ(hrz_arc_select(4, r), HRZ_ARC_NONE);
  r = ring({0});
  r->ring_oldest = 24;
  EXPECT_EQ(hrz_arc_select(4, r), HRZ_ARC_NONE);
  r->ring_oldest = -1;
  EXPECT_EQ(hrz_arc_select(4, r), HRZ_ARC_NONE);
}

TEST_F(HrzArcs, EntriesOlderThanFourDaysLeaveTheRing) {
  // Two old entries, then six 6-hourly ones ending 5 days later.
  std::vector<int32_t> offs = {0, 7200};
  for (int i = 0; i < 6; ++i) offs.push_back(302400 + 21600 * i);
  hrz_arc_record* r = ring(offs, 20);
  ASSERT_EQ(hrz_arc_record{}.ring_oldest, 0);
  EXPECT_EQ(hrz_arc_select(4, r), HRZ_ARC_MEDIUM);
  EXPECT_EQ(r->ring_oldest, 22);
  auto on_disk = std::make_unique<hrz_arc_record>();
  ASSERT_EQ(hrz_arc_read_sv(4, on_disk.get()), 1);
  EXPECT_EQ(on_disk->ring_oldest, 22);
}

TEST_F(HrzArcs, InsertingTwiceKeepsOneRegularAndOneFollowOnEntry) {
  rinex::Ephemeris e;
  if (!eph_of(9, 7200 * 6, 11, &e)) GTEST_SKIP() << "shared test data absent";
  uint32_t w[24];
  words_of(e, w);
  auto r = std::make_unique<hrz_arc_record>();
  for (int pass = 0; pass < 2; ++pass) {
    hrz_arc_insert(9, w);
    ASSERT_EQ(hrz_arc_read_sv(9, r.get()), 1);
    EXPECT_EQ(r->ring_oldest, 0) << pass;
    EXPECT_EQ(r->ring_newest, 1) << pass;
    EXPECT_EQ(r->ring[0].time, kT0 + 7200 * 5) << pass;
    EXPECT_EQ(r->ring[1].time, kT0 + 7200 * 6) << pass;
    EXPECT_EQ(r->kind & kHrzArcFollowOnMark, kHrzArcFollowOnMark) << pass;
    EXPECT_EQ(r->newest_time, kT0 + 7200 * 7) << pass;
  }
  EXPECT_FALSE(hrz_follow_on());
  // The follow-on entry continues the regular one: its first sample is the
  // regular entry's last one carried 900 s on.
  double gap = 0;
  for (int i = 0; i < 3; ++i) {
    const double d = r->ring[1].xyz[i] - r->ring[0].xyz[21 + i];
    gap += d * d;
  }
  EXPECT_NEAR(std::sqrt(gap), 900 * 3870, 900 * 200);
  // Two hours later the follow-on entry gives way to the new regular one.
  rinex::Ephemeris next;
  ASSERT_TRUE(eph_of(9, 7200 * 7, 12, &next));
  words_of(next, w);
  ASSERT_EQ(hrz_arc_insert(9, w), 1);
  ASSERT_EQ(hrz_arc_read_sv(9, r.get()), 1);
  EXPECT_EQ(r->ring_newest, 2);
  EXPECT_EQ(r->ring[1].time, kT0 + 7200 * 6);
  EXPECT_EQ(r->ring[2].time, kT0 + 7200 * 7);
  // A hostile word record changes nothing.
  std::vector<uint8_t> before = slurp(dir_ + "ARC.BIN");
  uint32_t bad[24];
  for (uint32_t& x : bad) x = 0xFFFFFFFFu;
  EXPECT_EQ(hrz_arc_insert(9, bad), 0);
  EXPECT_EQ(slurp(dir_ + "ARC.BIN"), before);
}

}  // namespace
