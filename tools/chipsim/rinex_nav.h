// RINEX 2 GPS navigation files and their broadcast form: reads the header's
// ionosphere, UTC and leap-second lines and every ephemeris record, and turns
// an ephemeris back into the 24-bit words 3..10 of subframes 1 to 3 with the
// scale factors of the GPS signal specification. Header-only so that the
// simulator and the tests share one reader.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace rinex {

struct Ephemeris {
  int prn = 0;
  int toc_week = 0;
  double toc = 0;  // s of week
  double af0 = 0, af1 = 0, af2 = 0;
  double iode = 0, crs = 0, delta_n = 0, m0 = 0;
  double cuc = 0, e = 0, cus = 0, sqrt_a = 0;
  double toe = 0, cic = 0, omega0 = 0, cis = 0;
  double i0 = 0, crc = 0, omega = 0, omega_dot = 0;
  double idot = 0, l2_codes = 0, week = 0, l2p = 0;
  double accuracy = 0, health = 0, tgd = 0, iodc = 0;
  double transmit = 0, fit = 0;
};

struct NavFile {
  double ion_alpha[4] = {};
  double ion_beta[4] = {};
  bool have_ion = false;
  double utc_a0 = 0, utc_a1 = 0;
  int utc_tot = 0, utc_week = 0;
  int leap = 0;
  std::vector<Ephemeris> eph;
};

inline double field(const std::string& line, size_t col, size_t width) {
  if (line.size() <= col) return 0.0;
  std::string f = line.substr(col, width);
  for (char& c : f) {
    if (c == 'D' || c == 'd') c = 'E';
  }
  return std::strtod(f.c_str(), nullptr);
}

// GPS week and seconds of week of a calendar date (GPS time scale).
inline void gps_from_calendar(int y, int mo, int d, int h, int mi, double s, int* week,
                              double* tow) {
  // Days from 1980-01-06 by the civil-from-days inverse.
  y -= mo <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  const long doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const long days = era * 146097 + doe - 719468 - 3657;  // 1970-01-01 to 1980-01-06
  *week = static_cast<int>(days / 7);
  *tow = (days % 7) * 86400.0 + h * 3600.0 + mi * 60.0 + s;
}

// Reads the file; false when it cannot be opened or is not GPS navigation.
inline bool read_nav(const std::string& path, NavFile* out) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return false;
  char buf[256];
  bool header = true;
  std::vector<std::string> rec;
  while (std::fgets(buf, sizeof buf, f)) {
    std::string line(buf);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (header) {
      const std::string label = line.size() > 60 ? line.substr(60) : "";
      if (label.rfind("ION ALPHA", 0) == 0) {
        for (int i = 0; i < 4; ++i) out->ion_alpha[i] = field(line, 2 + 12 * i, 12);
        out->have_ion = true;
      } else if (label.rfind("ION BETA", 0) == 0) {
        for (int i = 0; i < 4; ++i) out->ion_beta[i] = field(line, 2 + 12 * i, 12);
      } else if (label.rfind("DELTA-UTC", 0) == 0) {
        out->utc_a0 = field(line, 3, 19);
        out->utc_a1 = field(line, 22, 19);
        out->utc_tot = static_cast<int>(field(line, 41, 9));
        out->utc_week = static_cast<int>(field(line, 50, 9));
      } else if (label.rfind("LEAP SECONDS", 0) == 0) {
        out->leap = static_cast<int>(field(line, 0, 6));
      } else if (label.rfind("END OF HEADER", 0) == 0) {
        header = false;
      }
      continue;
    }
    rec.push_back(line);
    if (rec.size() < 8) continue;
    Ephemeris e;
    const std::string& l0 = rec[0];
    e.prn = static_cast<int>(field(l0, 0, 2));
    int yy = static_cast<int>(field(l0, 2, 3));
    const int year = yy < 80 ? 2000 + yy : 1900 + yy;
    gps_from_calendar(year, static_cast<int>(field(l0, 5, 3)), static_cast<int>(field(l0, 8, 3)),
                      static_cast<int>(field(l0, 11, 3)), static_cast<int>(field(l0, 14, 3)),
                      field(l0, 17, 5), &e.toc_week, &e.toc);
    e.af0 = field(l0, 22, 19);
    e.af1 = field(l0, 41, 19);
    e.af2 = field(l0, 60, 19);
    double* dst[7][4] = {{&e.iode, &e.crs, &e.delta_n, &e.m0},
                         {&e.cuc, &e.e, &e.cus, &e.sqrt_a},
                         {&e.toe, &e.cic, &e.omega0, &e.cis},
                         {&e.i0, &e.crc, &e.omega, &e.omega_dot},
                         {&e.idot, &e.l2_codes, &e.week, &e.l2p},
                         {&e.accuracy, &e.health, &e.tgd, &e.iodc},
                         {&e.transmit, &e.fit, nullptr, nullptr}};
    for (int r = 0; r < 7; ++r) {
      for (int k = 0; k < 4; ++k) {
        if (dst[r][k]) *dst[r][k] = field(rec[r + 1], 3 + 19 * k, 19);
      }
    }
    if (e.prn >= 1 && e.prn <= 32) out->eph.push_back(e);
    rec.clear();
  }
  std::fclose(f);
  return !header;
}

// URA index of a user range accuracy in metres.
inline unsigned ura_index(double metres) {
  static const double kUra[15] = {2.4, 3.4, 4.85, 6.85, 9.65, 13.65, 24, 48,
                                  96,  192, 384,  768,  1536, 3072, 6144};
  for (unsigned i = 0; i < 15; ++i) {
    if (metres <= kUra[i]) return i;
  }
  return 15;
}

constexpr double kSemicircle = 3.1415926535898;

// Two's complement of round(v / scale) in `bits` bits.
inline uint32_t q(double v, double scale, int bits) {
  const long long n = std::llround(v / scale);
  return static_cast<uint32_t>(n) & static_cast<uint32_t>((1ull << bits) - 1);
}

// Words 3..10 of subframes 1, 2 and 3 (24 bits each, parity left out).
inline void eph_words(const Ephemeris& e, uint32_t w[24]) {
  const uint32_t iodc = static_cast<uint32_t>(e.iodc) & 0x3FF;
  const uint32_t iode = static_cast<uint32_t>(e.iode) & 0xFF;
  const uint32_t health = static_cast<uint32_t>(e.health) & 0x3F;
  const uint32_t week10 = static_cast<uint32_t>(e.week) & 0x3FF;
  uint32_t* s1 = w;
  uint32_t* s2 = w + 8;
  uint32_t* s3 = w + 16;
  s1[0] = week10 << 14 | (static_cast<uint32_t>(e.l2_codes) & 3) << 12 | ura_index(e.accuracy) << 8 |
          health << 2 | iodc >> 8;
  s1[1] = s1[2] = 0;
  s1[3] = 0;
  s1[4] = q(e.tgd, std::ldexp(1.0, -31), 8);
  s1[5] = (iodc & 0xFF) << 16 | q(e.toc, 16, 16);
  s1[6] = q(e.af2, std::ldexp(1.0, -55), 8) << 16 | q(e.af1, std::ldexp(1.0, -43), 16);
  s1[7] = q(e.af0, std::ldexp(1.0, -31), 22) << 2;

  const uint32_t m0 = q(e.m0 / kSemicircle, std::ldexp(1.0, -31), 32);
  const uint32_t ecc = static_cast<uint32_t>(std::llround(e.e / std::ldexp(1.0, -33)));
  const uint32_t sa = static_cast<uint32_t>(std::llround(e.sqrt_a / std::ldexp(1.0, -19)));
  s2[0] = iode << 16 | q(e.crs, 1.0 / 32, 16);
  s2[1] = q(e.delta_n / kSemicircle, std::ldexp(1.0, -43), 16) << 8 | m0 >> 24;
  s2[2] = m0 & 0xFFFFFF;
  s2[3] = q(e.cuc, std::ldexp(1.0, -29), 16) << 8 | ecc >> 24;
  s2[4] = ecc & 0xFFFFFF;
  s2[5] = q(e.cus, std::ldexp(1.0, -29), 16) << 8 | sa >> 24;
  s2[6] = sa & 0xFFFFFF;
  s2[7] = q(e.toe, 16, 16) << 8 | (e.fit > 4.0 ? 1u : 0u) << 7;

  const uint32_t om0 = q(e.omega0 / kSemicircle, std::ldexp(1.0, -31), 32);
  const uint32_t i0 = q(e.i0 / kSemicircle, std::ldexp(1.0, -31), 32);
  const uint32_t om = q(e.omega / kSemicircle, std::ldexp(1.0, -31), 32);
  s3[0] = q(e.cic, std::ldexp(1.0, -29), 16) << 8 | om0 >> 24;
  s3[1] = om0 & 0xFFFFFF;
  s3[2] = q(e.cis, std::ldexp(1.0, -29), 16) << 8 | i0 >> 24;
  s3[3] = i0 & 0xFFFFFF;
  s3[4] = q(e.crc, 1.0 / 32, 16) << 8 | om >> 24;
  s3[5] = om & 0xFFFFFF;
  s3[6] = q(e.omega_dot / kSemicircle, std::ldexp(1.0, -43), 24);
  s3[7] = iode << 16 | q(e.idot / kSemicircle, std::ldexp(1.0, -43), 14) << 2;
}

// Subframe 4 page 18 (ionosphere and UTC) of the header values, words 1..10
// from the TLM word (TLM and HOW left 0): data id 1, SV id 56.
inline void page18_words(const NavFile& nav, uint32_t w[10]) {
  for (int i = 0; i < 10; ++i) w[i] = 0;
  const double as[4] = {std::ldexp(1.0, -30), std::ldexp(1.0, -27), std::ldexp(1.0, -24),
                        std::ldexp(1.0, -24)};
  const double bs[4] = {std::ldexp(1.0, 11), std::ldexp(1.0, 14), std::ldexp(1.0, 16),
                        std::ldexp(1.0, 16)};
  uint32_t a[4], b[4];
  for (int i = 0; i < 4; ++i) {
    a[i] = q(nav.ion_alpha[i], as[i], 8);
    b[i] = q(nav.ion_beta[i], bs[i], 8);
  }
  const uint32_t a0 = q(nav.utc_a0, std::ldexp(1.0, -30), 32);
  // The file names no leap event: it is put at the end of the UTC week with
  // no change.
  const int wn_lsf = nav.utc_week;
  w[2] = 1u << 22 | 56u << 16 | a[0] << 8 | a[1];
  w[3] = a[2] << 16 | a[3] << 8 | b[0];
  w[4] = b[1] << 16 | b[2] << 8 | b[3];
  w[5] = q(nav.utc_a1, std::ldexp(1.0, -50), 24);
  w[6] = a0 >> 8;
  w[7] = (a0 & 0xFF) << 16 | (static_cast<uint32_t>(nav.utc_tot / 4096) & 0xFF) << 8 |
         (static_cast<uint32_t>(nav.utc_week) & 0xFF);
  w[8] = (static_cast<uint32_t>(nav.leap) & 0xFF) << 16 | (static_cast<uint32_t>(wn_lsf) & 0xFF) << 8 |
         7u;
  w[9] = (static_cast<uint32_t>(nav.leap) & 0xFF) << 16;
}

}  // namespace rinex
