// The range checks of the assistance input (commands 710 to 720) on records
// laid out as the command table writes them, and the skip of a kind whose
// assistance-mask bit is cleared.
#include <gtest/gtest.h>

#include <cstring>

#include "satdata/assist/assist_store.h"
#include "satdata/nvrec_bytes.h"
#include "shell/engine/assist_input.h"
#include "solution/agps/agpsmgr.h"

namespace {

struct Rec {
  uint8_t b[104] = {};
  explicit Rec(uint16_t cmd) { nvb::put16(b, cmd); }
};

Rec eph(uint8_t sv, uint32_t toc16, uint32_t toe16) {
  Rec r(710);
  r.b[4] = sv;
  nvb::put32(r.b + 8, 292u << 14);              // week 1316 (10 bits)
  nvb::put32(r.b + 8 + 4 * 5, toc16);           // subframe 1 word 8
  nvb::put32(r.b + 8 + 4 * 15, toe16 << 8);     // subframe 2 word 10
  return r;
}

Rec time_rec(uint16_t week, double tow, double acc_ms) {
  Rec r(712);
  nvb::put16(r.b + 4, week);
  nvb::putf64(r.b + 8, tow);
  nvb::putf64(r.b + 16, acc_ms);
  return r;
}

Rec loc(double lat, double lon, uint8_t bearing, uint8_t conf) {
  Rec r(713);
  nvb::putf64(r.b + 4, lat);
  nvb::putf64(r.b + 12, lon);
  r.b[36] = bearing;
  r.b[44] = conf;
  return r;
}

Rec dgps(uint8_t n, uint8_t bad_udre_at) {
  Rec r(720);
  r.b[9] = n;
  for (int k = 0; k < n; ++k) {
    r.b[10 + 8 * k] = static_cast<uint8_t>(k + 1);
    r.b[12 + 8 * k] = k == bad_udre_at ? 4 : 1;
  }
  return r;
}

TEST(AssistInput, RangeChecksRefuseAndTheMaskBitSkips) {
  agpsmgr_init();  // assistance mask 0xFFFF
  assist_store_clear();
  struct Case {
    const char* what;
    Rec rec;
    int result;
  };
  const Case cases[] = {
      {"ephemeris SV 33", eph(33, 100, 100), 0},
      {"ephemeris SV 32", eph(32, 100, 100), 1},
      {"toc 604800", eph(5, 37800, 100), 0},
      {"toe 604800", eph(5, 100, 37800), 0},
      {"time of week 604800", time_rec(1316, 604800.0, 10.0), 0},
      {"accuracy 0", time_rec(1316, 1000.0, 0.0), 0},
      {"week 500 taken as 1524", time_rec(500, 1000.0, 10.0), 1},
      {"latitude 90, longitude -180", loc(90.0, -180.0, 0, 100), 1},
      {"latitude 90.5", loc(90.5, 0.0, 0, 50), 0},
      {"bearing 180", loc(0.0, 0.0, 180, 50), 0},
      {"confidence 101", loc(0.0, 0.0, 0, 101), 0},
      {"DGPS with one bad UDRE", dgps(3, 1), 0},
      {"DGPS of 12 entries", dgps(12, 99), 0},
      {"DGPS of 11 good entries", dgps(11, 99), 1},
  };
  for (const Case& c : cases) EXPECT_EQ(assist_input_record(c.rec.b, 104), c.result) << c.what;
  // The week-500 time set the store's assistance time (direct mode).
  EXPECT_EQ(assist_store_get()->assist_time, 1524 * 604800 + 1000);
  // Stored as assistance; an engine bound by an earlier test in the same
  // process may also have taken it (the handed-out bit).
  EXPECT_EQ(assist_store_get()->eph_flags[31] & ~ASSIST_EPH_GIVEN, ASSIST_EPH_ASSIST);
  // The ephemeris bit cleared: SV 33 is skipped, and acknowledged as done.
  Core_Set_Assist_Mask(0xFFFF & ~(1u << 3));
  EXPECT_EQ(assist_input_record(eph(33, 100, 100).b, 104), 1);
  Core_Set_Assist_Mask(0xFFFF);
  EXPECT_EQ(assist_input_record(eph(33, 100, 100).b, 50), 0);  // short record
}

}  // namespace
