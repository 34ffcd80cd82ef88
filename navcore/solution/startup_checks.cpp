/*
 * Reads the stored record as little-endian bytes, puts the given interval in its first word and
 * keeps, updates or rebuilds the record, so the byte helpers work on any host byte order.
 */
#include "solution/startup_checks.h"

#include <cstring>

#include "satdata/nvrec.h"

namespace {

uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void put_le32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

int fix_control_check(uint32_t init_interval) {
  uint8_t r[28];
  const bool loaded = nvrec_load_fix_control(r) == 1;
  // A record that fails to load counts as all zeros, which pass the limits; a good interval is
  // then saved and the result is still 0.
  if (!loaded) std::memset(r, 0, sizeof r);
  const uint32_t stored = le32(r);
  put_le32(r, init_interval);
  const uint32_t second = le32(r + 4), third = le32(r + 8);
  const bool valid = init_interval >= 200 && init_interval <= 10000 && (second == 0 || second >= 200) &&
                     third <= 86400 && le16(r + 20) <= 3000 && le16(r + 22) <= 3000 &&
                     le16(r + 24) <= 1;
  if (valid) {
    // An unchanged record is not written again.
    if (!loaded || stored != init_interval) nvrec_save_fix_control(r);
    return 0;
  }
  // The nearest whole number of fixes per second (1..5), else one per second.
  const uint32_t n = init_interval == 0 ? 0 : 1000 / init_interval;
  // All other fields are dropped. An interval of 300 gives n = 3 and stores 333; 150 gives n = 6
  // and stores 1000, as does 0.
  std::memset(r, 0, sizeof r);
  put_le32(r, (n >= 1 && n <= 5) ? 1000 / n : 1000);
  nvrec_save_fix_control(r);
  return 1;
}
