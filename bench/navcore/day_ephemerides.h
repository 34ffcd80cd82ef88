// The shared test day's broadcast ephemerides, the first of each SV, decoded
// as the engine holds them; empty when the test data is absent.
#pragma once

#include <string>
#include <vector>

#include "satdata/orbit/eph_words.h"
#include "tools/chipsim/rinex_nav.h"

inline std::vector<eph_params> day_ephemerides() {
  std::vector<eph_params> out;
  rinex::NavFile nav;
  if (!rinex::read_nav(std::string(HN_TESTDATA_DIR) + "/gnss/0759-2005-092.05n", &nav)) return out;
  bool seen[33] = {};
  for (const rinex::Ephemeris& e : nav.eph) {
    if (e.prn < 1 || e.prn > 32 || seen[e.prn]) continue;
    seen[e.prn] = true;
    eph_raw raw{};
    rinex::eph_words(e, raw.words);
    eph_params p{};
    p.sv = static_cast<uint8_t>(e.prn);
    int32_t age;
    eph_decode(static_cast<int16_t>(e.week), static_cast<int32_t>(e.toe), 0, &age, &raw, nullptr, &p);
    out.push_back(p);
  }
  return out;
}
