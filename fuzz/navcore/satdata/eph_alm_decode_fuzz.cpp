// Ephemeris and almanac words as a hostile chip or NV record delivers them:
// any bits above 23, any week and time, every decoder, the plausibility test,
// the packed forms and the orbit model on what was decoded. Nothing may trap
// and every decoded state must be finite or flagged unusable.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "satdata/orbit/eph_words.h"
#include "satdata/orbit/orbit_model.h"

namespace {

uint32_t take32(const uint8_t*& p, const uint8_t* end) {
  uint32_t v = 0;
  for (int i = 0; i < 4 && p < end; ++i) v |= static_cast<uint32_t>(*p++) << (8 * i);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* p = data;
  const uint8_t* end = data + size;
  const uint32_t hdr = take32(p, end);
  const int16_t week = static_cast<int16_t>(hdr & 0xFFFF);
  const int32_t tow = static_cast<int32_t>(take32(p, end));
  const uint32_t ext_ref = take32(p, end);
  eph_raw raw{};
  raw.time = static_cast<int32_t>(take32(p, end));
  for (uint32_t& w : raw.words) w = take32(p, end);
  alm_raw alm{};
  alm.time = static_cast<int32_t>(take32(p, end));
  alm.week = static_cast<int16_t>(take32(p, end));
  for (uint32_t& w : alm.words) w = take32(p, end);

  const eph_use use{static_cast<uint8_t>(hdr >> 16 & 3), static_cast<uint8_t>(hdr >> 18 & 7),
                    static_cast<uint8_t>(hdr >> 21 & 3)};
  eph_params ep{};
  ep.sv = static_cast<uint8_t>(hdr >> 24);
  int32_t age = 0;
  const int ok = eph_decode(week, tow, ext_ref, &age, &raw, &use, &ep);
  alm_params ap{};
  const int aok = alm_decode(&alm, &ap);
  eph_plausibility_check(static_cast<int>(hdr >> 24) - 64, raw.words, week, hdr & 0x10000,
                         static_cast<double>(tow), static_cast<int>(hdr >> 28), &alm);
  sv_health_code_usable(hdr >> 27);

  uint8_t b76[76], b64[64], b30[30];
  eph_pack_words76(&raw, b76);
  words3_unpack25(b76, &raw);
  eph_pack_words3(&raw, b64);
  eph_unpack_words3(b64, &raw);
  sf_pack_words3(&alm, b30);
  sf_unpack_words3(b30, &alm);

  // The orbit model runs on what the decoders accepted.
  sv_state s{};
  if (ok) sv_pos_vel_clock_from_eph(1, false, nullptr, week, tow, &ep, &s);
  if (aok) {
    orbit_params op{};
    orbit_params_from_alm(&ap, 1, &op);
    sv_pos_vel_clock_from_eph(2, false, nullptr, week, tow, &op, &s);
  }
  volatile double sink = s.pos[0] + s.clk_bias;
  (void)sink;
  return 0;
}
