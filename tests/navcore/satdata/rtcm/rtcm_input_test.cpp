// RTCM-2 framing: header acceptance, sequence numbers, empty frames, the
// reference station position, and every single-bit error of a data word.
#include <gtest/gtest.h>

#include <vector>

#include "navcore/satdata/rtcm/rtcm_encode.h"
#include "satdata/rtcm/rtcm_input.h"

namespace {

const std::vector<rtcm_sat> kSats = {{4, 0, 1, 300, -7, 12}, {9, 1, 0, -2, 3, 13}};

int feed(rtcm_store* s, const rtcm_encoder& e) {
  const std::vector<uint8_t> b = e.bytes();
  return rtcm_feed(s, b.data(), b.size());
}

TEST(RtcmInput, HeaderAcceptance) {
  struct row {
    const char* name;
    int type, seq, health;
    bool stored;
  };
  // Each row follows a frame of sequence number 3.
  const row rows[] = {
      {"next sequence", 1, 4, 0, true},
      {"health 5", 1, 4, 5, true},
      {"health 7", 1, 4, 7, false},
      {"sequence gap", 1, 5, 0, false},
      {"type 9", 9, 4, 6, true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    rtcm_encoder e;
    e.corrections(1, 5, 100, 3, 0, {{1, 0, 0, 1, 1, 1}});
    e.corrections(r.type, 5, 101, r.seq, r.health, kSats);
    rtcm_store s;
    rtcm_store_clear(&s);
    EXPECT_EQ(feed(&s, e), r.stored ? 2 : 1);
    EXPECT_EQ(s.corr[3].valid, r.stored ? 1 : 0);
  }
  // A first header is taken whatever its sequence number; type 0 never, but
  // its sequence number counts.
  rtcm_encoder e;
  e.corrections(9, 5, 100, 6, 0, {{1, 0, 0, 1, 1, 1}});
  e.corrections(0, 5, 100, 7, 0, {{2, 0, 0, 1, 1, 1}});
  e.corrections(1, 5, 100, 0, 0, kSats);
  rtcm_store s;
  rtcm_store_clear(&s);
  EXPECT_EQ(feed(&s, e), 2);
  EXPECT_TRUE(s.corr[0].valid);
  EXPECT_FALSE(s.corr[1].valid);
  EXPECT_EQ(s.framer.seq, 0);
  EXPECT_NEAR(s.corr[3].prc, 6.0, 1e-6);
  EXPECT_NEAR(s.corr[8].prc, -0.64, 1e-6);
  EXPECT_NEAR(s.corr[8].rrc, 0.096, 1e-6);
  EXPECT_FLOAT_EQ(s.corr[3].udre_factor, 4.0f);
  EXPECT_NEAR(s.corr[3].zcount, 60.0, 1e-9);
  EXPECT_EQ(s.corr[3].station, 5);
}

TEST(RtcmInput, EmptyFrameAndStationPosition) {
  rtcm_encoder e;
  e.frame(6, 1, 0, 0, 0, {});  // null frame: complete after its two header words
  const int32_t x = -2694892, y = -4297418, z = 3854337;  // cm
  const uint32_t ux = static_cast<uint32_t>(x * 100), uy = static_cast<uint32_t>(y * 100),
                 uz = static_cast<uint32_t>(z * 100);
  e.frame(3, 1, 0, 1, 0,
          {ux >> 8, (ux & 0xFF) << 16 | uy >> 16, (uy & 0xFFFF) << 8 | uz >> 24, uz & 0xFFFFFF});
  rtcm_store s;
  rtcm_store_clear(&s);
  EXPECT_EQ(feed(&s, e), 1);
  EXPECT_EQ(s.framer.frames, 2u);
  ASSERT_TRUE(s.station_present);
  EXPECT_NEAR(s.station_pos[0], x, 1e-6);
  EXPECT_NEAR(s.station_pos[1], y, 1e-6);
  EXPECT_NEAR(s.station_pos[2], z, 1e-6);
}

TEST(RtcmInput, AnySingleBitErrorInADataWordDropsTheMessage) {
  rtcm_encoder clean;
  clean.corrections(1, 5, 100, 0, 0, kSats);
  // The last word's D29 and D30 also seed the next header's parity, so they
  // would cost the next frame too: every other bit of the data words.
  const size_t data_start = 60, data_end = clean.bit_count() - 2;
  for (size_t bit = data_start; bit < data_end; ++bit) {
    rtcm_encoder e;
    e.corrections(1, 5, 100, 0, 0, kSats);
    e.flip(bit);
    e.corrections(9, 5, 101, 1, 0, {{20, 0, 0, 5, 5, 5}});
    rtcm_store s;
    rtcm_store_clear(&s);
    ASSERT_EQ(feed(&s, e), 1) << bit;
    EXPECT_FALSE(s.corr[3].valid) << bit;
    EXPECT_TRUE(s.corr[19].valid) << bit << ": the framer keeps its place";
  }
}

TEST(RtcmInput, ParityHelpers) {
  EXPECT_TRUE(gps_bit_at(0x80000000u, 31));
  EXPECT_FALSE(gps_bit_at(0x80000000u, 30));
  EXPECT_FALSE(gps_bit_at(~0u, 32));
  EXPECT_EQ(gps_word_parity26(0x0000003Fu), 0u) << "bits below 6 are not counted";
  EXPECT_EQ(gps_word_parity26(0x00000040u), 1u);
  EXPECT_EQ(gps_parity_bit(1, 0x40u), 0u);
}

}  // namespace
