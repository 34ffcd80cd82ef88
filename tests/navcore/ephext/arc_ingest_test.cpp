// Broadcast ephemerides into the archive ring: slot choice, refusals, the
// week resolution, the stored samples, the clock grade and the sample
// iterator.
#include "ephext/arc_ingest.h"

#include <cmath>
#include <memory>

#include "day_fixture.h"
#include "ephext/frame.h"
#include "ephext/gps_time.h"

namespace {

// Feeds broadcast ephemerides to hrz_arc_ingest and checks the ring record it fills. The fixture
// starts from an empty record, and its put() carries an ephemeris through the same steps a real
// one takes: packed into 24 words, decoded, then ingested, with 1 meaning stored and 0 refused.
// Because the record lives across calls within a test, the order of the put() calls is part of
// what is tested. The clock grade and the sample iterator are checked separately, the first
// through the stored directory and the second on a ring filled by hand. Tests that need the shared
// day skip when it is absent.
const int32_t kWeek = 1316;  // the shared day, 2005-04-02

class HrzIngest : public HrzDay {
 protected:
  void SetUp() override {
    HrzDay::SetUp();
    rec_ = std::make_unique<hrz_arc_record>();
    *rec_ = hrz_arc_record{};
    // Index -1 marks an empty ring. Left at zero, the two indices would describe a ring with one
    // entry in slot 0, and a refusal could not be told from a store.
    rec_->ring_oldest = rec_->ring_newest = -1;
    rec_->newest_time = -1;
    hrz_set_follow_on(false);
  }
  // Ingests prn's ephemeris at toe (s of week kWeek, may pass the week).
  int put(double toe, int iodc = 7, int prn = 5) {
    rinex::Ephemeris e;
    // -1 differs from both ingest results, so an ephemeris that is not found fails a check for 0
    // as well as a check for 1.
    if (!eph_of(prn, toe, iodc, &e)) return -1;
    uint32_t w[24];
    words_of(e, w);
    hrz_broadcast_eph b{};
    hrz_decode_broadcast_words(w, &b);
    return hrz_arc_ingest(prn, &b, rec_.get());
  }
  std::unique_ptr<hrz_arc_record> rec_;
};

TEST_F(HrzIngest, StoresInertialSamplesOfTheBroadcastOrbit) {
  if (day().empty()) GTEST_SKIP() << "shared test data absent";
  rinex::Ephemeris e;
  ASSERT_TRUE(eph_of(5, 7200 * 10 + 16, 3, &e));
  uint32_t w[24];
  words_of(e, w);
  hrz_broadcast_eph b{};
  hrz_decode_broadcast_words(w, &b);
  ASSERT_EQ(hrz_arc_ingest(5, &b, rec_.get()), 1);
  EXPECT_EQ(b.week, kWeek);  // 10-bit week resolved
  EXPECT_EQ(rec_->ring_oldest, 0);
  EXPECT_EQ(rec_->ring_newest, 0);
  // The entry starts two hours before the toe rounded to two hours: 72016 s rounds to 72000, so
  // the slot is 64800. newest_time below keeps the unrounded toe.
  const int32_t slot = kWeek * 604800 + 7200 * 9;
  EXPECT_EQ(rec_->ring[0].time, slot);
  EXPECT_EQ(rec_->newest_time, kWeek * 604800 + 7200 * 10 + 16);
  EXPECT_EQ(rec_->iode, 3);
  EXPECT_FLOAT_EQ(static_cast<float>(rec_->af0), b.af0);
  for (int k = 0; k < 8; ++k) {
    double ef[3], back[3];
    hrz_broadcast_position(kWeek, 7200 * 9 + 900 * k, b, ef);
    // Eight samples 900 s apart fill the two hours from the slot time, so sample k belongs to
    // 64800 + 900 k and is turned back to Earth-fixed at that same epoch.
    double r_int[3] = {rec_->ring[0].xyz[3 * k], rec_->ring[0].xyz[3 * k + 1],
                       rec_->ring[0].xyz[3 * k + 2]};
    ASSERT_EQ(hrz_frame_convert(HRZ_TO_EARTH_FIXED, hrz_week_sow_to_mjd(kWeek, 7200 * 9 + 900 * k),
                                back, hrz_model_data_areas(), r_int),
              0);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], ef[i], 1e-3) << k;
    // The integration frame is not the Earth-fixed one.
    EXPECT_GT(std::fabs(r_int[0] - ef[0]), 1e5);
  }
}

TEST_F(HrzIngest, SlotChoiceAndRefusals) {
  if (day().empty()) GTEST_SKIP() << "shared test data absent";
  ASSERT_EQ(put(0 + 7200 * 2), 1);
  // Same toe and IODC: refused, nothing changes; a new IODC rewrites the slot.
  EXPECT_EQ(put(7200 * 2), 0);
  ASSERT_EQ(put(7200 * 2, 8), 1);
  EXPECT_EQ(rec_->ring_newest, 0);
  EXPECT_EQ(rec_->iode, 8);
  // Older than the newest: refused.
  EXPECT_EQ(put(7200), 0);
  // 6-hourly for three days: four days are kept, the oldest moves on.
  for (int k = 1; k <= 12; ++k) ASSERT_EQ(put(7200 * 2 + 21600 * k), 1) << k;
  // The twelve steps span 259200 s, less than the 345600 s that are kept, so entry 0 is still
  // inside.
  EXPECT_EQ(rec_->ring_oldest, 0);
  EXPECT_EQ(rec_->ring_newest, 12);
  // 30 hours later: entries younger than 4 days stay.
  const double t30 = 7200 * 2 + 21600 * 12 + 108000;
  ASSERT_EQ(put(t30), 1);
  const int32_t newest_slot = rec_->ring[rec_->ring_newest].time;
  EXPECT_EQ(rec_->ring_newest, 13);
  // Entry k starts at 7200 + 21600 k and the newest at 374400. Entry 1 is exactly 345600 s older
  // and stays, while entry 0 is 367200 s older and leaves, so the limit is inclusive.
  EXPECT_LE(newest_slot - rec_->ring[rec_->ring_oldest].time, 345600);
  EXPECT_GT(newest_slot - rec_->ring[rec_->ring_oldest - 1].time, 345600);
  // 37 hours later: the arc restarts.
  ASSERT_EQ(put(t30 + 133200), 1);
  EXPECT_EQ(rec_->ring_oldest, rec_->ring_newest);
  // A restart moves on to the next slot; the index does not go back to 0.
  EXPECT_EQ(rec_->ring_newest, 14);
}

TEST_F(HrzIngest, UnhealthyImplausibleAndOffRefused) {
  if (day().empty()) GTEST_SKIP() << "shared test data absent";
  rinex::Ephemeris e;
  ASSERT_TRUE(eph_of(5, 7200 * 4, 1, &e));
  uint32_t w[24];
  words_of(e, w);
  hrz_broadcast_eph b{};
  // Changes one word of a good ephemeris, so a refusal can be put down to that word alone; the
  // record must also still be empty afterwards.
  auto refused = [&](uint32_t word, uint32_t value) {
    uint32_t x[24];
    std::copy(w, w + 24, x);
    x[word] = value;
    hrz_decode_broadcast_words(x, &b);
    return hrz_arc_ingest(5, &b, rec_.get()) == 0 && rec_->ring_newest == -1;
  };
  EXPECT_TRUE(refused(0, w[0] | 4));           // health bit
  EXPECT_TRUE(refused(13, w[13] & 0xFFFF00));  // sqrt(A) high byte 0: below 4000
  // The toe field counts 16 s steps: 65535 * 16 = 1048560 s, beyond the 604800 s of a week.
  EXPECT_TRUE(refused(15, 0xFFFFu << 8));      // toe past the week
  // b still holds the last spoiled ephemeris. Without decoding the good words again, the satellite
  // number and mode checks below would pass because of the bad toe.
  hrz_decode_broadcast_words(w, &b);
  EXPECT_EQ(hrz_arc_ingest(0, &b, rec_.get()), 0);
  EXPECT_EQ(hrz_arc_ingest(33, &b, rec_.get()), 0);
  // Switched off last, so that the refusals above cannot come from the mode.
  hrz_mode_set(HRZ_MODE_OFF);
  EXPECT_EQ(hrz_arc_ingest(5, &b, rec_.get()), 0);
  EXPECT_EQ(rec_->ring_newest, -1);
}

TEST_F(HrzIngest, WeekResolution) {
  if (day().empty()) GTEST_SKIP() << "shared test data absent";
  // The 2005 image's reference week is 1303 (10-bit 279).
  ASSERT_EQ(hrz_reference_week(), 1303);
  hrz_broadcast_eph b{};
  const struct {
    int w10;
    int full;
  } cases[] = {{279, 1303}, {280, 1304}, {278, 2326}};
  // A 10-bit week is taken as the first matching week not before the reference. 279 gives 279 +
  // 1024 = 1303, but 278 would give 1302, so it moves one cycle on to 2326.
  for (const auto& c : cases) {
    rinex::Ephemeris e;
    ASSERT_TRUE(eph_of(5, 7200 * 4, 1, &e));
    e.week = c.w10;
    uint32_t w[24];
    words_of(e, w);
    hrz_decode_broadcast_words(w, &b);
    // The result is left unchecked, since only the week written back into b matters here.
    hrz_arc_ingest(5, &b, rec_.get());
    EXPECT_EQ(b.week, c.full) << c.w10;
  }
}

TEST_F(HrzIngest, ClockGrades) {
  const int32_t last = kWeek * 604800;
  const double dt = 7200;
  const struct {
    double d;
    int cls;
  } cases[] = {{2.6e-12, 4}, {2.54e-12, 3}, {1.3e-12, 3}, {1.0e-12, 2}, {6e-13, 1}, {5e-13, 0}};
  int32_t toc = 0;
  // The offset c.d * dt builds up over 7200 s from a zero start, so c.d is the rate being graded.
  // The cases run from worst to best on one satellite, so its directory entry has to be lowered
  // each time.
  for (const auto& c : cases) {
    toc += 7200;
    const int32_t prev = last + toc - 7200;
    hrz_clock_check(3, kWeek, toc, c.d * dt, prev, 0.0, 0.0);
    uint8_t dir[kHrzDirectorySize];
    hrz_store_read_directory(dir);
    const hrz_dir_entry e = hrz_directory_entry(dir, 3);
    EXPECT_EQ(e.clock_class, c.cls) << c.d;
    // Class 0 carries no time: the last case must replace the time left by the case before it with
    // -1.
    EXPECT_EQ(e.time, c.cls == 0 ? -1 : last + toc) << c.d;
  }
}

TEST_F(HrzIngest, SampleIteratorWalksTheArcInTimeOrder) {
  // Puts time 0 at index 22, then 7200, 14400 and 21600 at 23, 0 and 1, so time order and index
  // order differ across the wrap.
  for (int i = 0; i < 24; ++i) rec_->ring[i].time = 7200 * ((i + 2) % 24);
  for (int k = 0; k < 8; ++k) rec_->ring[22].xyz[3 * k] = 22 + k / 10.0;
  rec_->arc_oldest = 22;
  rec_->arc_newest = 1;  // wraps 22, 23, 0, 1
  hrz_arc_samples_begin(rec_.get());
  double t, p[3], prev = -1;
  int n = 0;
  while (hrz_arc_next_sample(rec_.get(), &t, p)) {
    if (n < 8) {
      EXPECT_DOUBLE_EQ(p[0], 22 + n / 10.0);
    }
    EXPECT_GT(t, prev);
    prev = t;
    ++n;
  }
  EXPECT_EQ(n, 32);
  // The last sample is number 7 of the entry at 21600 s, 7 * 900 = 6300 s after its start.
  EXPECT_NEAR(prev, hrz_gps_seconds_to_mjd(21600 + 6300), 1e-9);
  EXPECT_FALSE(hrz_arc_next_sample(rec_.get(), &t, p));
}

}  // namespace
