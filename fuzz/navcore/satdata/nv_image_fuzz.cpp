// NV image contents as read from a hostile file: every typed load, the
// restart marks and the stores that read slots back. When the first byte is
// odd, every record is sealed first, so the loads see hostile contents that
// pass their check words.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "satdata/nvrec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t* img = nvrec_image();
  std::memset(img, 0, NVREC_IMAGE_SIZE);
  if (size > 1) std::memcpy(img, data + 1, size - 1 < NVREC_IMAGE_SIZE ? size - 1 : NVREC_IMAGE_SIZE);
  if (size > 0 && (data[0] & 1)) {
    for (int id = 0; id < NVR_COUNT; ++id) {
      nvrec_place p = nvrec_where(static_cast<nvrec_id>(id));
      nvrec_seal(img + p.position, p.length);
    }
    for (int sv = 0; sv < 32; ++sv) {
      nvrec_seal(img + NVREC_SUBFRAMES_AT + sv * NVREC_SUBFRAME_LEN, NVREC_SUBFRAME_LEN);
      nvrec_seal(img + NVREC_ALMANACS_AT + sv * NVREC_ALMANAC_LEN, NVREC_ALMANAC_LEN);
    }
  }
  nvrec_apply_marks();

  double d[5];
  float f[45];
  uint8_t b[64], svs[32], values[32];
  int32_t i1, i2, times[32];
  uint32_t u1, u2, w[5];
  int16_t week;
  double tow, dd[3];
  uint8_t c;
  char stamp[8];
  int on;
  nvrec_load_version(stamp, &i1, &i2);
  nvrec_load_user_datum(d);
  nvrec_load_agps_block(b);
  nvrec_load_position(&c, &i1, dd);
  nvrec_load_clock(&i1, &u1, dd, w);
  nvrec_load_clock_drift(&i1, &tow);
  nvrec_load_eph_check(&i1, &i2, &c);
  nvrec_load_ext_masks(w);
  nvrec_load_time(&week, &tow, times, &tow);
  nvrec_load_sv_ranking(&week, &tow, &c, svs, values);
  nvrec_load_rtc_ref(b, &week, &tow, &tow);
  nvrec_load_clock_doppler(f);
  nvrec_load_eph_commit(&i1, &c);
  nvrec_load_iono(w);
  nvrec_load_utc(w);
  nvrec_load_sv_mask(svs);
  nvrec_load_time_set(&week, &u1, &u2, &tow);
  nvrec_load_host_pair(&u1, &u2);
  nvrec_load_host_ref(&tow, &tow, &i1);
  uint64_t counter;
  nvrec_load_counter(&counter);
  nvrec_load_fix_control(b);
  nvrec_load_nav_config(b);
  nvrec_load_assist_block(f, &u1);
  nvrec_load_sv_priority(times, svs, values);
  for (int prn = 119; prn <= 139; ++prn) nvrec_load_sbas_geo(static_cast<uint8_t>(prn), &i1, dd, f);
  for (int sv = 0; sv <= 33; ++sv) {
    nvrec_raw_eph e;
    nvrec_raw_alm a;
    nvrec_load_bad_sv(sv, &i1, &c);
    nvrec_load_eph_bit(sv, &on);
    nvrec_load_sv_subframes(sv, &e);
    nvrec_load_sv_clock(sv, &i1, &tow, &tow);
    nvrec_load_sv_almanac(sv, &a);
  }

  // Stores that read the stored slots first.
  const double geo_d[3] = {1, 2, 3};
  const float geo_f[3] = {1, 2, 3};
  nvrec_save_sbas_geo(130, 1300000000, geo_d, geo_f);
  nvrec_save_bad_sv(7, 1300000000, 2);
  uint8_t list[32] = {1, 2, 3}, vals[32] = {9, 8, 7};
  nvrec_save_sv_priority(1300000000, list, vals);
  nvrec_raw_eph e{};
  nvrec_save_sv_subframes(3, 0, &e);
  nvrec_raw_alm a{};
  nvrec_save_sv_almanac(3, 0, &a);
  nvrec_set_eph_bit(3, 1);
  return 0;
}
