// Orbit-prediction records into the prediction slots: the check word, the
// scrambling, the range and time refusals, duplicates, and the slot choice.
#include <gtest/gtest.h>

#include <cstring>

#include "satdata/assist/assist_store.h"
#include "satdata/assist/qas_record.h"
#include "solution/engine_ctx.h"

namespace {

constexpr int16_t kWeek = 1316;
constexpr int32_t kTow = 518400;
// Hours since the start of week 0: 1316 * 168 + 144 = 221232. kTow is a whole number of hours, so
// the division drops nothing.
constexpr uint32_t kHour = (kWeek * 604800u + kTow) / 3600u;

// Builds a repeatable 24-bit pattern per seed, so a test can call it again with the same seed to
// get the words it expects back.
eph_raw sample_eph(uint32_t seed) {
  eph_raw r{};
  for (int i = 0; i < 24; ++i) r.words[i] = (0x5A5A5Au ^ (seed * 2654435761u + 40503u * i)) & 0xFFFFFFu;
  for (int i = 1; i < 5; ++i) r.words[i] = 0;  // not carried
  // Week 1316 goes into the top ten bits as 1316 - 1024 = 292; the pattern's own bits there are
  // cleared first.
  r.words[0] = (r.words[0] & ~(0x3FFu << 14)) | (kWeek % 1024u) << 14;
  // The toe is 525600 s, stored as 32850 units of 16 s above the low byte, which keeps its
  // pattern. All seeds share this week and toe.
  r.words[15] = (r.words[15] & 0xFFu) | ((kTow + 7200u) / 16u) << 8;
  return r;
}

// The store, the check state and the engine context outlive a single test, so SetUp resets what
// the record input consults and sets the receiver time to kHour, the reference for the hour
// limits.
class QasRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    Core_Context_Bind();
    assist_store_clear();
    *qas_check_state_get() = qas_check_state{};
    ruk_gps_time* g = Core_Get_Context()->gps_time;
    g->week = kWeek;
    g->week_valid = 1;
    g->tow = kTow;
    g->time_status = 11;
  }
  static void build(int sv, uint32_t hour, uint8_t issue, uint8_t ref, uint32_t w[QAS_WORDS], uint32_t seed = 1) {
    qas_record_build(sample_eph(seed), static_cast<uint8_t>(sv), hour, issue, ref, 0xA7, w);
  }
  assist_store& st = *assist_store_get();
};

TEST_F(QasRecord, ScrambledRecordIsRestoredIntoAPredictionSlot) {
  uint32_t w[QAS_WORDS];
  build(9, kHour, 5, 20, w);
  const eph_raw want = sample_eph(1);
  // The data words go out scrambled.
  EXPECT_NE(w[2] & 0xFFFFFFu, want.words[5]);
  ASSERT_EQ(qas_record_input(9, w), 1);
  EXPECT_EQ(st.eph_flags[8], ASSIST_EPH_PRED);
  EXPECT_EQ(st.pred_valid[8][0], 1);
  EXPECT_EQ(st.pred_issue[8][0], 5);
  EXPECT_EQ(st.pred_ref[8][0], 20);
  eph_raw got;
  eph_unpack_words3(st.pred[8][0], &got);
  EXPECT_EQ(got.words[0], want.words[0]);
  for (int i = 5; i < 24; ++i) EXPECT_EQ(got.words[i], want.words[i]) << i;
  // Stamped with its own week and toe while no assistance time is held.
  EXPECT_EQ(got.time, kWeek * 604800 + kTow + 7200);
  // The store hands it out as an orbit prediction.
  eph_raw out;
  EXPECT_EQ(assist_get_ephemeris(9, kWeek * 604800 + kTow, &out), 4);
}

TEST_F(QasRecord, OneChangedBitFailsTheCheckWord) {
  for (int word : {0, 5, 16, 17}) {
    uint32_t w[QAS_WORDS];
    build(3, kHour, 1, 1, w);
    w[word] ^= 1u << 9;
    EXPECT_EQ(qas_record_input(3, w), 0) << word;
    EXPECT_EQ(st.eph_flags[2], 0) << word;
  }
}

// A return of 1 only says that the check word matched; whether the record was taken shows in
// eph_flags alone.
TEST_F(QasRecord, RefusalsKeepTheCheckWordResult) {
  struct Case {
    const char* what;
    int sv;
    uint32_t hour;
    uint8_t ref;
    bool stored;
  };
  const int32_t now = kWeek * 604800 + kTow;
  // The two hour cases lie on either side of the limits: 14 hours ahead is refused, while 46800 s
  // behind, exactly 13 hours, is still stored.
  const Case cases[] = {
      {"SV 0", 0, kHour, 1, false},
      {"SV 33", 33, kHour, 1, false},
      {"14 hours ahead", 1, kHour + 14, 1, false},
      {"hour 46800 s behind", 1, static_cast<uint32_t>((now - 46800) / 3600), 1, true},
      {"an old prediction without a broadcast ephemeris", 1, kHour, 56, false},
      {"55 hours old", 1, kHour, 55, true},
  };
  for (const Case& c : cases) {
    assist_store_clear();
    uint32_t w[QAS_WORDS];
    build(c.sv, c.hour, 2, c.ref, w);
    EXPECT_EQ(qas_record_input(c.sv, w), 1) << c.what;
    bool any = false;
    // Scans every SV's flags, since SV 0 and SV 33 have no entry of their own to look at.
    for (uint8_t f : st.eph_flags) any = any || f != 0;
    EXPECT_EQ(any, c.stored) << c.what;
  }
  // Word 15 must stay below 0x40000000.
  assist_store_clear();
  uint32_t w[QAS_WORDS];
  build(1, kHour, 2, 1, w);
  w[15] |= 0x40000000u;
  // Flipping the same bit in the last word keeps the check word matching, so the refusal comes
  // from the range of word 15.
  w[17] ^= 0x40000000u;
  EXPECT_EQ(qas_record_input(1, w), 1);
  EXPECT_EQ(st.eph_flags[0], 0);
}

TEST_F(QasRecord, DuplicatesAreRefusedAndTheOlderSlotIsReplaced) {
  uint32_t w[QAS_WORDS];
  build(4, kHour, 7, 10, w, 1);
  ASSERT_EQ(qas_record_input(4, w), 1);
  build(4, kHour, 7, 10, w, 2);  // same keys, other words
  ASSERT_EQ(qas_record_input(4, w), 1);
  EXPECT_EQ(st.pred_valid[3][1], 0);
  build(4, kHour, 8, 10, w, 2);
  ASSERT_EQ(qas_record_input(4, w), 1);
  EXPECT_EQ(st.pred_valid[3][1], 1);
  EXPECT_EQ(st.pred_issue[3][1], 8);
  // Both valid: the next record replaces the older slot.
  int32_t t0;
  // Both records carry the same toe and so the same time stamp. Moving slot 0's time, the first
  // four bytes of the packed form, back an hour makes it the older one.
  std::memcpy(&t0, st.pred[3][0], 4);
  t0 -= 3600;
  std::memcpy(st.pred[3][0], &t0, 4);
  build(4, kHour, 9, 10, w, 3);
  ASSERT_EQ(qas_record_input(4, w), 1);
  EXPECT_EQ(st.pred_issue[3][0], 9);
  EXPECT_EQ(st.pred_issue[3][1], 8);
}

TEST_F(QasRecord, ASetThatProvedWrongIsNotTakenAgain) {
  qas_check_state* c = qas_check_state_get();
  // Bit 5 stands for SV 6. The refusal needs both the cleared bit and a matching set_id, so issue
  // 4 passes below with the bit still clear.
  c->good_mask = ~(1u << 5);
  c->set_id = 3;
  c->hour = static_cast<int32_t>(kHour) - 700;
  uint32_t w[QAS_WORDS];
  build(6, kHour, 3, 1, w);
  ASSERT_EQ(qas_record_input(6, w), 1);
  EXPECT_EQ(st.eph_flags[5], 0);
  build(6, kHour, 4, 1, w);  // another set
  ASSERT_EQ(qas_record_input(6, w), 1);
  EXPECT_EQ(st.eph_flags[5], ASSIST_EPH_PRED);
}

TEST_F(QasRecord, UnscrambledKeyZeroAndShortMessages) {
  uint32_t w[QAS_WORDS];
  qas_record_build(sample_eph(1), 2, kHour, 1, 1, 0, w);
  EXPECT_EQ(w[2] & 0xFFFFFFu, sample_eph(1).words[5]);  // key 0: plain
  uint8_t msg[76] = {};
  // The message is the 18 words in little-endian order, 72 bytes, then the SV number at byte 72;
  // 76 bytes is the shortest length taken.
  for (int i = 0; i < QAS_WORDS; ++i)
    for (int b = 0; b < 4; ++b) msg[4 * i + b] = static_cast<uint8_t>(w[i] >> (8 * b));
  msg[72] = 2;
  EXPECT_EQ(qas_record_message(msg, 75), 0);
  EXPECT_EQ(qas_record_message(msg, 76), 1);
  EXPECT_EQ(st.eph_flags[1], ASSIST_EPH_PRED);
}

}  // namespace
