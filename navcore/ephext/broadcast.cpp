/*
 * Turns 24 raw broadcast words into orbit and clock terms in seconds, metres and radians, then
 * evaluates the orbit as an Earth-fixed position without iterating Kepler's equation. Decoding
 * accepts whatever bits arrive, so the plausibility check belongs between decoding and the
 * position. Nothing is kept between calls.
 */
#include "broadcast.h"

#include <cmath>

#include "vecmat.h"

namespace {

constexpr double kSqrtMu = 19964981.843217388;  // m^1.5/s
constexpr double kEarthRate = 7.2921151467e-5;  // rad/s

uint32_t field(const uint32_t w[24], int k) { return w[k] & 0xFFFFFFu; }
// Bits hi..lo of word k.
uint32_t bits(const uint32_t w[24], int k, int hi, int lo) {
  return (field(w, k) >> lo) & ((1u << (hi - lo + 1)) - 1u);
}
// Flipping the sign bit and then subtracting its weight carries the sign upward: for 8 bits, 0xFF
// becomes 0x7F, and 0x7F - 0x80 gives -1; 0x7F becomes 0xFF and comes back as 127.
int32_t sign_extend(uint32_t v, int nbits) {
  const uint32_t m = 1u << (nbits - 1);
  return static_cast<int32_t>((v ^ m) - m);
}
// Low 8 bits of word hi_word then the 24 bits of lo_word.
uint32_t join32(const uint32_t w[24], int hi_word, int lo_word) {
  return (bits(w, hi_word, 7, 0) << 24) | field(w, lo_word);
}
int32_t sjoin32(const uint32_t w[24], int hi_word, int lo_word) {
  return static_cast<int32_t>(join32(w, hi_word, lo_word));
}

}  // namespace

void hrz_decode_broadcast_words(const uint32_t w[24], hrz_broadcast_eph* eph) {
  // Angles are sent in semicircles, so pi is folded into their power-of-two scale.
  const double semi = kHrzPi * std::ldexp(1.0, -31);
  const double semi43 = kHrzPi * std::ldexp(1.0, -43);
  eph->M0 = sjoin32(w, 9, 10) * semi;
  eph->sqrtA = join32(w, 13, 14) * std::ldexp(1.0, -19);
  eph->omega0 = sjoin32(w, 16, 17) * semi;
  eph->i0 = sjoin32(w, 18, 19) * semi;
  eph->omega = sjoin32(w, 20, 21) * semi;
  // Unsigned, like sqrtA. The largest count times 2^-33 stays below 0.5, which keeps 1 - e^2
  // positive in the position formula.
  eph->e = join32(w, 11, 12) * std::ldexp(1.0, -33);
  eph->omega_dot = sign_extend(field(w, 22), 24) * semi43;
  eph->af0 = static_cast<float>(sign_extend(bits(w, 7, 23, 2), 22) * std::ldexp(1.0, -31));
  eph->af1 = static_cast<float>(sign_extend(bits(w, 6, 15, 0), 16) * std::ldexp(1.0, -43));
  eph->af2 = static_cast<float>(sign_extend(bits(w, 6, 23, 16), 8) * std::ldexp(1.0, -55));
  eph->crs = static_cast<float>(sign_extend(bits(w, 8, 15, 0), 16) * std::ldexp(1.0, -5));
  eph->delta_n = static_cast<float>(sign_extend(bits(w, 9, 23, 8), 16) * semi43);
  eph->cuc = static_cast<float>(sign_extend(bits(w, 11, 23, 8), 16) * std::ldexp(1.0, -29));
  eph->cus = static_cast<float>(sign_extend(bits(w, 13, 23, 8), 16) * std::ldexp(1.0, -29));
  eph->cic = static_cast<float>(sign_extend(bits(w, 16, 23, 8), 16) * std::ldexp(1.0, -29));
  eph->cis = static_cast<float>(sign_extend(bits(w, 18, 23, 8), 16) * std::ldexp(1.0, -29));
  eph->crc = static_cast<float>(sign_extend(bits(w, 20, 23, 8), 16) * std::ldexp(1.0, -5));
  eph->idot = static_cast<float>(sign_extend(bits(w, 23, 15, 2), 14) * semi43);
  // A 16-bit count of 16 s units can reach 1,048,560, beyond the 604,800 s of a week, which is why
  // the plausibility check tests both times.
  eph->toc = static_cast<int32_t>(bits(w, 5, 15, 0) * 16);
  eph->toe = static_cast<int32_t>(bits(w, 15, 23, 8) * 16);
  eph->week = static_cast<int16_t>(bits(w, 0, 23, 14));
  eph->iodc = static_cast<uint8_t>(bits(w, 5, 23, 16));
  eph->health = static_cast<uint8_t>(bits(w, 0, 7, 2));
}

// Decoded times cannot be negative, so only their upper end is tested. A decoded sqrtA can be
// anything from 0 to just under 8192, and 0 would make the mean motion infinite.
bool hrz_broadcast_plausible(const hrz_broadcast_eph& eph) {
  return eph.toe < 604800 && eph.toc < 604800 && eph.sqrtA >= 4000.0 && eph.sqrtA <= 7000.0;
}

void hrz_broadcast_position(int32_t week, double sow, const hrz_broadcast_eph& eph,
                            double xyz[3]) {
  const double A = eph.sqrtA * eph.sqrtA;
  const double n = kSqrtMu / std::pow(A, 1.5) + eph.delta_n;
  // The week difference must come from weeks counted alike. With sow 100, one week after an
  // ephemeris of toe 597600, tk = 100 + 604800 - 597600 = 7300 s.
  const double tk = sow + static_cast<double>(week - eph.week) * 604800.0 - eph.toe;
  const double M = eph.M0 + n * tk;
  const double s = std::sin(M), c = std::cos(M);
  const double e = eph.e, e2 = e * e, e3 = e2 * e, e4 = e2 * e2, e5 = e4 * e, e6 = e3 * e3;
  const double s2 = s * s, s3 = s2 * s, s4 = s2 * s2, s5 = s4 * s, s6 = s3 * s3, s7 = s6 * s;
  // U and V are series in e up to e^6 that replace the solution of Kepler's equation: V is the
  // cosine of the true anomaly, U its sine divided by sqrt(1 - e^2). With e = 0 they reduce to sin
  // M and cos M.
  const double U = (1 + 3 * e2 + 5 * e4 + 7 * e6) * s + (2 * e + 4 * e3 + 6 * e5) * s * c -
                   (4.5 * e2 + 28.333333333333332 * e4 + 96.83333333333333 * e6) * s3 -
                   (10.666666666666666 * e3 + 52 * e5) * s3 * c +
                   (26.041666666666668 * e4 + 247.975 * e6) * s5 + 64.8 * e5 * s5 * c -
                   163.4013888888889 * e6 * s7;
  const double V = c - (2 * e + 8 * e3 + 18 * e5) * s2 - (4.5 * e2 + 12.5 * e4 + 24.5 * e6) * s2 * c +
                   (10.666666666666666 * e3 + 78 * e5) * s4 +
                   (26.041666666666668 * e4 + 151.08333333333334 * e6) * s4 * c -
                   64.8 * e5 * s6 - 163.4013888888889 * e6 * s6 * c;
  const double sin_nu = std::sqrt(1 - e2) * U, cos_nu = V;
  const double so = std::sin(eph.omega), co = std::cos(eph.omega);
  const double sp = sin_nu * co + cos_nu * so, cp = cos_nu * co - sin_nu * so;
  const double s2p = 2 * sp * cp, c2p = cp * cp - sp * sp;
  const double du = eph.cus * s2p + eph.cuc * c2p;
  // Rotates the argument of latitude by du to second order instead of calling sin and cos again.
  // Decoded cus and cuc keep du below 1e-4 rad, so the dropped cubic term is about 1e-13.
  const double cu = cp * (1 - du * du / 2) - sp * du, su = sp * (1 - du * du / 2) + cp * du;
  const double r = A * (1 - e2) / (1 + e * V) + eph.crs * s2p + eph.crc * c2p;
  const double i = eph.i0 + eph.idot * tk + eph.cis * s2p + eph.cic * c2p;
  // The Earth's rotation is taken off both for tk and for the toe seconds since the week began,
  // which makes the result Earth-fixed.
  const double node = eph.omega0 + (eph.omega_dot - kEarthRate) * tk - kEarthRate * eph.toe;
  const double xp = r * cu, yp = r * su;
  const double cn = std::cos(node), sn = std::sin(node), ci = std::cos(i);
  xyz[0] = xp * cn - yp * ci * sn;
  xyz[1] = xp * sn + yp * ci * cn;
  xyz[2] = yp * std::sin(i);
}

int32_t hrz_round_to_2h(int32_t s) {
  // The remainder of a negative s is negative in C++, so it is lifted into 0..7199 first. Then
  // 10799 gives 7200, 10800 gives 14400, and -1 (remainder 7199) gives 0.
  int32_t rem = s % 7200;
  if (rem < 0) rem += 7200;
  return s - rem + (rem >= 3600 ? 7200 : 0);
}
