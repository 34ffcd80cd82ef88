// The flash ephemeris store: records decoded into broadcast words, block
// validity and age, the per-SV states that keep an SV's predictions out of
// use, the broadcast check that sets them, and the extension fill of the
// SV table from the image.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "satdata/assist/assist_store.h"
#include "satdata/assist/flash_eph.h"
#include "satdata/assist/qas_record.h"
#include "satdata/nvrec.h"
#include "satdata/orbit/eph_state_at.h"
#include "satdata/subframe/svtable.h"
#include "solution/engine_ctx.h"
#include "solution/rm/flash_alm.h"

namespace {

constexpr int16_t kWeek = 2300;
constexpr int32_t kWeekStart = kWeek * 604800;

void put_le(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

struct Fields {
  uint32_t ura = 2, toc16 = 7200 / 16, toe16 = 7200 / 16, iode = 77;
  int32_t idot = -300, af1 = -12, crs = 345, delta_n = 9000, cuc = -700, cus = 800, cic = 11, cis = -12,
          crc = 5000, af0 = -123456, tgd = -5, omega_dot = -22000;
  uint32_t fit = 0;
  int32_t m0 = 0x12345678, omega0 = -0x23456789, i0 = static_cast<int32_t>(0.3 * 2147483648.0),
          omega = 0x0ABCDEF0;
  uint32_t e = static_cast<uint32_t>(0.01 * 8589934592.0), sqrt_a = static_cast<uint32_t>(5153.6 * 524288.0);
};

void make_record(const Fields& f, int sv, uint8_t rec[FLASH_EPH_RECORD]) {
  auto lo16 = [](int32_t v) { return static_cast<uint32_t>(v) & 0xFFFFu; };
  const uint32_t w[14] = {
      (f.ura & 0xFu) << 14 | (static_cast<uint32_t>(f.idot) & 0x3FFFu),
      f.toc16 << 16 | lo16(f.af1),
      lo16(f.crs) << 16 | lo16(f.delta_n),
      lo16(f.cuc) << 16 | lo16(f.cus),
      f.toe16 << 16 | lo16(f.cic),
      lo16(f.cis) << 16 | lo16(f.crc),
      f.fit << 31 | (static_cast<uint32_t>(f.tgd) & 0xFFu) << 22 | (static_cast<uint32_t>(f.af0) & 0x3FFFFFu),
      f.iode << 24 | (static_cast<uint32_t>(f.omega_dot) & 0xFFFFFFu),
      static_cast<uint32_t>(f.m0), f.e, f.sqrt_a, static_cast<uint32_t>(f.omega0), static_cast<uint32_t>(f.i0),
      static_cast<uint32_t>(f.omega)};
  for (int i = 0; i < 14; ++i) put_le(rec + 4 * i, w[i]);
  rec[56] = static_cast<uint8_t>(sv);
  rec[57] = 1;
}

// Block b at time t carrying the record of `sv`.
void write_block(int b, int32_t t, int sv, const Fields& f = Fields{}) {
  uint8_t tb[4];
  put_le(tb, static_cast<uint32_t>(t));
  flash_alm_write(FLASH_ALM_BLOCK_LEN * b, 4, tb);
  uint8_t rec[FLASH_EPH_RECORD];
  make_record(f, sv, rec);
  flash_alm_write(flash_alm_record_at(b, sv - 1), FLASH_EPH_RECORD, rec);
}

class FlashEph : public ::testing::Test {
 protected:
  void SetUp() override {
    Core_Context_Bind();
    flash_alm_clear();
    ruk_gps_time* g = Core_Get_Context()->gps_time;
    g->week = kWeek;
    g->week_valid = 1;
    g->tow = 7200;
    g->time_status = 11;
    std::memset(Core_Get_Context()->sv_table, 0, sizeof(ruk_sv_table));
  }
};

TEST_F(FlashEph, RecordBecomesTheBroadcastWordsOfItsFields) {
  const Fields f;
  uint8_t rec[FLASH_EPH_RECORD];
  make_record(f, 5, rec);
  eph_raw raw;
  flash_rec_to_raw_eph(kWeekStart, rec, &raw);
  EXPECT_EQ(raw.time, kWeekStart);
  eph_params p{};
  int32_t age = 0;
  const eph_use use{1, 0, 1};
  eph_decode(kWeek, 7200, 0, &age, &raw, &use, &p);
  EXPECT_EQ(p.week, kWeek);
  EXPECT_EQ(p.toc, 7200);
  EXPECT_EQ(p.toe, 7200);
  EXPECT_EQ(p.iodc, 77);
  EXPECT_EQ(p.ura, 2);
  EXPECT_EQ(p.health, 0);
  EXPECT_FLOAT_EQ(p.af0, static_cast<float>(f.af0 * 0x1p-31));
  EXPECT_FLOAT_EQ(p.af1, static_cast<float>(f.af1 * 0x1p-43));
  EXPECT_FLOAT_EQ(p.tgd, static_cast<float>(f.tgd * 0x1p-31));
  EXPECT_FLOAT_EQ(p.crs, static_cast<float>(f.crs * 0x1p-5));
  EXPECT_FLOAT_EQ(p.crc, static_cast<float>(f.crc * 0x1p-5));
  EXPECT_FLOAT_EQ(p.cuc, static_cast<float>(f.cuc * 0x1p-29));
  EXPECT_FLOAT_EQ(p.cus, static_cast<float>(f.cus * 0x1p-29));
  EXPECT_FLOAT_EQ(p.cic, static_cast<float>(f.cic * 0x1p-29));
  EXPECT_FLOAT_EQ(p.cis, static_cast<float>(f.cis * 0x1p-29));
  const double pi = 3.1415926535898;
  EXPECT_NEAR(p.m0, f.m0 * 0x1p-31 * pi, 1e-12);
  EXPECT_NEAR(p.omega0, f.omega0 * 0x1p-31 * pi, 1e-12);
  EXPECT_NEAR(p.i0, f.i0 * 0x1p-31 * pi, 1e-12);
  EXPECT_NEAR(p.omega, f.omega * 0x1p-31 * pi, 1e-12);
  EXPECT_NEAR(p.omega_dot, f.omega_dot * 0x1p-43 * pi, 1e-18);
  EXPECT_FLOAT_EQ(p.idot, static_cast<float>(f.idot * 0x1p-43 * pi));
  EXPECT_FLOAT_EQ(p.delta_n, static_cast<float>(f.delta_n * 0x1p-43 * pi));
  EXPECT_NEAR(p.e, 0.01, 1e-9);
  EXPECT_NEAR(p.sqrt_a, 5153.6, 1e-5);
}

TEST_F(FlashEph, BlockTimesAndAgeDecideWhatIsTaken) {
  // A time of exactly week 1024 is not valid; one second later it is.
  write_block(0, 1024 * 604800, 5);
  flash_block_tables_load();
  EXPECT_EQ(flash_valid_block_count(), 0);
  write_block(0, 1024 * 604800 + 1, 5);
  flash_block_tables_load();
  EXPECT_EQ(flash_valid_block_count(), 1);
  // Three valid blocks; the newest that carries SV 5 is block 1.
  write_block(0, kWeekStart - 14400, 5);
  write_block(1, kWeekStart - 7200, 5);
  write_block(2, kWeekStart, 6);
  flash_block_tables_load();
  EXPECT_EQ(flash_valid_block_count(), 3);
  EXPECT_EQ(flash_block_time(2), kWeekStart);
  EXPECT_EQ(flash_block_time(56), 0);
  eph_raw raw;
  EXPECT_EQ(flash_get_sv_eph(5, kWeekStart - 7200 + 21000, &raw), 1);
  EXPECT_EQ(raw.time, kWeekStart - 7200);
  EXPECT_EQ(flash_get_sv_eph(5, kWeekStart - 7200 + 22000, &raw), 0);
  EXPECT_EQ(flash_get_sv_eph(5, kWeekStart - 14400 - 1, &raw), 0);  // before every block
  EXPECT_EQ(flash_get_sv_eph(7, kWeekStart, &raw), 0);              // not carried
  EXPECT_EQ(flash_get_sv_eph(33, kWeekStart, &raw), 0);
  // Without harmonic terms a record lasts 900 s.
  Fields bare;
  bare.crs = bare.cuc = bare.cus = bare.cic = bare.cis = bare.crc = 0;
  write_block(2, kWeekStart, 5, bare);
  flash_block_tables_load();
  EXPECT_EQ(flash_get_sv_eph(5, kWeekStart + 900, &raw), 1);
  EXPECT_EQ(flash_get_sv_eph(5, kWeekStart + 901, &raw), 0);
  // A record that is not plausible (eccentricity above 0.05) is refused.
  Fields odd;
  odd.e = static_cast<uint32_t>(0.06 * 8589934592.0);
  write_block(2, kWeekStart, 5, odd);
  flash_block_tables_load();
  EXPECT_EQ(flash_get_sv_eph(5, kWeekStart + 60, &raw), 0);
}

// Loads that find the blocks as they were keep their tables; a block
// written or the image cleared since is read again, and every load clears
// the masks.
TEST_F(FlashEph, EveryLoadFollowsTheBlocksAsTheyAreNow) {
  write_block(0, kWeekStart, 5);
  flash_block_tables_load();
  ASSERT_EQ(flash_valid_block_count(), 1);
  eph_replaced_set(5);
  const uint8_t state[2] = {1, 0};
  flash_alm_write(FLASH_ALM_STATUS_AT, 2, state);  // the status table: no block
  flash_block_tables_load();
  EXPECT_EQ(flash_valid_block_count(), 1);
  EXPECT_EQ(flash_block_time(0), kWeekStart);
  EXPECT_EQ(eph_replaced_test(5), 0) << "the masks are cleared by every load";
  write_block(1, kWeekStart + 60, 6);
  flash_block_tables_load();
  EXPECT_EQ(flash_valid_block_count(), 2);
  eph_raw raw;
  EXPECT_EQ(flash_get_sv_eph(6, kWeekStart + 120, &raw), 1);
  flash_alm_clear();
  flash_block_tables_load();
  EXPECT_EQ(flash_valid_block_count(), 0);
  EXPECT_EQ(flash_get_sv_eph(6, kWeekStart + 120, &raw), 0);
}

TEST_F(FlashEph, StatesKeepDeviatingSvsOutOfUse) {
  write_block(0, kWeekStart, 5);
  flash_block_tables_load();
  eph_raw raw;
  struct Case {
    uint8_t state;
    int taken, masks;
  };
  // State 1 needs a clock correction, which the NV image never holds.
  for (const Case& c : {Case{0, 1, 0}, Case{1, 0, 1}, Case{2, 0, 2}, Case{3, 0, 3}}) {
    ASSERT_EQ(flash_sv_state_store(5, c.state), 1);
    EXPECT_EQ(ephext_get_sv_eph(5, kWeekStart + 60, &raw), c.taken) << int(c.state);
    EXPECT_EQ(sv_state_masks_get(5), c.masks) << int(c.state);
  }
  // A stored value outside 1..3 reads as 0; the masks come back from the
  // image at load.
  const uint8_t odd[2] = {7, 0};
  flash_alm_write(FLASH_ALM_STATUS_AT + 2 * 8, 2, odd);
  uint8_t s = 9;
  EXPECT_EQ(flash_sv_state_read(9, &s), 1);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(flash_sv_state_read(0, &s), 0);
  flash_block_tables_load();
  EXPECT_EQ(sv_state_masks_get(5), 0);
  flash_sv_states_load();
  EXPECT_EQ(sv_state_masks_get(5), 3);
  EXPECT_EQ(sv_state_masks_get(9), 0);
}

TEST_F(FlashEph, BroadcastCheckStoresOrbitAndClockDeviations) {
  write_block(0, kWeekStart, 5);
  flash_block_tables_load();
  eph_raw raw;
  ASSERT_EQ(flash_get_sv_eph(5, kWeekStart + 600, &raw), 1);
  sv_state ref{};
  ASSERT_TRUE(eph_state_at(raw, 5, kWeek, 600, &ref));
  struct Case {
    double metres, seconds;
    uint8_t state;
  };
  for (const Case& c : {Case{999.0, 0.0, 0}, Case{1001.0, 0.0, 2}, Case{0.0, 3.1e-7, 1}, Case{1500.0, -4e-7, 3}}) {
    const double pos[3] = {ref.pos[0] + c.metres, ref.pos[1], ref.pos[2]};
    bcast_check_flash(5, kWeek, 600, pos, ref.clk_bias + c.seconds);
    uint8_t s = 99;
    flash_sv_state_read(5, &s);
    EXPECT_EQ(s, c.state) << c.metres << " m, " << c.seconds << " s";
  }
}

TEST_F(FlashEph, ExtensionFillTakesTheImageForAnSvWithoutEphemeris) {
  write_block(0, kWeekStart, 5);
  flash_block_tables_load();
  ruk_sv_table* t = Core_Get_Context()->sv_table;
  t->usable[4] = 1;
  t->usable[6] = 1;
  svtable_fill_from_extension(kWeekStart + 60, nullptr, nullptr, t);
  EXPECT_EQ(t->eph_state[4], 2);
  EXPECT_EQ(t->eph_state[6], 0);  // not in the image
  const eph_raw held = eph_from_slot(t->eph[4]);
  EXPECT_EQ(held.time, kWeekStart);
  // An orbit deviation keeps the image's ephemeris out.
  std::memset(t->eph_state, 0, sizeof t->eph_state);
  flash_sv_state_store(5, 2);
  svtable_fill_from_extension(kWeekStart + 60, nullptr, nullptr, t);
  EXPECT_EQ(t->eph_state[4], 0);
}

TEST_F(FlashEph, ReplacedMaskKeepsSvsOneToThirtyTwo) {
  eph_replaced_set(1);
  eph_replaced_set(32);
  eph_replaced_set(33);
  EXPECT_EQ(eph_replaced_test(1), 1);
  EXPECT_EQ(eph_replaced_test(32), 1);
  EXPECT_EQ(eph_replaced_test(33), 0);
  eph_replaced_clear(1);
  EXPECT_EQ(eph_replaced_test(1), 0);
  flash_block_tables_load();
  EXPECT_EQ(eph_replaced_test(32), 0);
}

// The orbit-prediction check on a new broadcast position: a primary
// prediction off by more than 500 m enters the bad-SV list (and leaves it
// when right again); a secondary one more than 1000 m off takes its SV out
// of the set, whose next record of that SV is then refused.
TEST_F(FlashEph, BroadcastCheckOfOrbitPredictions) {
  nvrec_discard_image();
  assist_store_clear();
  *qas_check_state_get() = qas_check_state{};
  uint8_t rec[FLASH_EPH_RECORD];
  make_record(Fields{}, 5, rec);
  eph_raw raw;
  flash_rec_to_raw_eph(kWeekStart, rec, &raw);
  const uint32_t hour = static_cast<uint32_t>(kWeekStart / 3600 + 2);
  const int32_t now = kWeekStart + 7200;
  sv_state ref{};
  ASSERT_TRUE(eph_state_at(raw, 5, kWeek, 7200, &ref));
  auto put = [&](uint8_t issue, uint8_t flags) {
    uint32_t w[QAS_WORDS];
    qas_record_build(raw, 5, hour, issue, 1, 0x5C, w, flags);
    ASSERT_EQ(qas_record_input(5, w), 1);
  };
  auto off = [&](double metres, double out[3]) {
    out[0] = ref.pos[0];
    out[1] = ref.pos[1] + metres;
    out[2] = ref.pos[2];
  };
  put(4, 0x02);
  double pos[3];
  int32_t when = 0;
  uint8_t code = 0;
  off(400.0, pos);
  bcast_check_qas(5, now, pos);
  EXPECT_EQ(nvrec_load_bad_sv(5, &when, &code), 0);
  off(650.0, pos);
  bcast_check_qas(5, now, pos);
  ASSERT_EQ(nvrec_load_bad_sv(5, &when, &code), 1);
  EXPECT_EQ(code, 6);
  EXPECT_EQ(when, kWeekStart + 7200);  // the prediction's toe time
  off(0.0, pos);
  bcast_check_qas(5, now, pos);
  EXPECT_EQ(nvrec_load_bad_sv(5, &when, &code), 0);

  assist_store_clear();
  put(9, 0x14);  // secondary, set index 1
  off(900.0, pos);
  bcast_check_qas(5, now, pos);
  EXPECT_EQ(qas_check_state_get()->set_id, 0);
  off(1100.0, pos);
  bcast_check_qas(5, now, pos);
  EXPECT_EQ(qas_check_state_get()->set_id, 9);
  EXPECT_EQ(qas_check_state_get()->good_mask, ~(1u << 4));
  EXPECT_EQ(qas_check_state_get()->hour, now / 3600);
  // The same set's next record of SV 5 is refused; another set's is taken.
  assist_store_clear();
  uint32_t w[QAS_WORDS];
  qas_record_build(raw, 5, hour, 9, 2, 0x5C, w, 0x14);
  ASSERT_EQ(qas_record_input(5, w), 1);
  EXPECT_EQ(assist_store_get()->eph_flags[4], 0);
  qas_record_build(raw, 5, hour, 10, 2, 0x5C, w, 0x14);
  ASSERT_EQ(qas_record_input(5, w), 1);
  EXPECT_EQ(assist_store_get()->eph_flags[4], ASSIST_EPH_PRED);
}

}  // namespace
