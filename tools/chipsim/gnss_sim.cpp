/*
 * Simulates the GPS signals a receiver tracks and returns, epoch by epoch, channel measurements
 * together with the navigation subframes just finished. Broadcast ephemerides, generated or read
 * from a file, feed two sources: Synthetic computes geometry, clocks, delays and noise for a
 * receiver on a set course, while Observed interpolates recorded code and carrier samples of a
 * fixed station. Both apply the same kinds of fault and share the channel table logic, the
 * conversion to tracking fields and the subframe builder. Channel state carries over between
 * calls, so load the ephemerides first and ask for epochs in ascending time.
 */
#include "tools/chipsim/gnss_sim.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace gnss_sim {

namespace {

constexpr double kMu = 3.986005e14;
constexpr double kOmegaE = 7.2921151467e-5;
// The GPS interface value of pi, with fewer digits than a double holds; broadcast angles in
// semicircles are scaled with exactly this value.
constexpr double kPi = 3.1415926535898;
constexpr double kWgsA = 6378137.0;
constexpr double kWgsE2 = 6.69437999014e-3;
constexpr double kWeek = 604800.0;
constexpr double kElMask = 5.0 * kPi / 180.0;

// Seconds since the start of week 0. Differences of such times need no special case at a week
// boundary.
double abs_time(int week, double tow) { return week * kWeek + tow; }

double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A pure rotation into east, north, up, with no translation, so it takes direction vectors and not
// positions.
void ecef_to_enu(double lat, double lon, const double d[3], double out[3]) {
  const double sl = std::sin(lat), cl = std::cos(lat), so = std::sin(lon), co = std::cos(lon);
  out[0] = -so * d[0] + co * d[1];
  out[1] = -sl * co * d[0] - sl * so * d[1] + cl * d[2];
  out[2] = cl * co * d[0] + cl * so * d[1] + sl * d[2];
}

void enu_to_ecef(double lat, double lon, const double e[3], double out[3]) {
  const double sl = std::sin(lat), cl = std::cos(lat), so = std::sin(lon), co = std::cos(lon);
  out[0] = -so * e[0] - sl * co * e[1] + cl * co * e[2];
  out[1] = co * e[0] - sl * so * e[1] + cl * so * e[2];
  out[2] = cl * e[1] + sl * e[2];
}

// Broadcast ionosphere (L1, m) for a receiver at (lat, lon) rad looking at
// (az, el) rad at GPS time of week t.
double klobuchar(const rinex::NavFile& nav, double lat, double lon, double az, double el, double t) {
  if (!nav.have_ion) return 0.0;
  // The model works in semicircles, not radians, so angles are divided by pi here and multiplied
  // back inside the trigonometric calls.
  const double e = el / kPi, phi_u = lat / kPi, lam_u = lon / kPi;
  const double psi = 0.0137 / (e + 0.11) - 0.022;
  double phi_i = phi_u + psi * std::cos(az);
  // The limit also keeps the cosine dividing the next line away from zero: at 0.416 semicircles it
  // is still about 0.26.
  phi_i = std::max(-0.416, std::min(0.416, phi_i));
  const double lam_i = lam_u + psi * std::sin(az) / std::cos(phi_i * kPi);
  const double phi_m = phi_i + 0.064 * std::cos((lam_i - 1.617) * kPi);
  // fmod keeps the sign of its argument, so a western longitude early in the day can give a
  // negative local time; the next line brings it into 0..86400.
  double tl = std::fmod(43200.0 * lam_i + t, 86400.0);
  if (tl < 0) tl += 86400.0;
  const double f = 1.0 + 16.0 * std::pow(0.53 - e, 3);
  double amp = 0, per = 0;
  // Horner's scheme from the cubic coefficient down to the constant one, for amplitude and period
  // together.
  for (int n = 3; n >= 0; --n) {
    amp = amp * phi_m + nav.ion_alpha[n];
    per = per * phi_m + nav.ion_beta[n];
  }
  amp = std::max(amp, 0.0);
  per = std::max(per, 72000.0);
  const double x = 2.0 * kPi * (tl - 50400.0) / per;
  // Near 14:00 local time (50400 s) the delay follows a truncated cosine; further than about a
  // quarter period away it stays at a constant 5 ns, which is 1.5 m before the slant factor f.
  const double d = std::fabs(x) < 1.57 ? 5e-9 + amp * (1.0 - x * x / 2.0 + x * x * x * x / 24.0) : 5e-9;
  return kC * f * d;
}

// Troposphere: a zenith delay falling with height over a simple mapping.
double troposphere(double h, double el) {
  // Heights below zero count as zero. At sea level the result is about 2.44 m at the zenith and
  // about 25 m at 5 degrees elevation.
  const double zenith = 2.47 * std::exp(-std::max(h, 0.0) / 7400.0);
  return zenith / (std::sin(el) + 0.0121);
}

uint32_t q(double v, double scale, int bits) { return rinex::q(v, scale, bits); }

// The SV of ephemeris e as a receiver at p sees it at GPS time t_abs: its
// state at transmission, its position turned with the earth during the
// signal's flight (sp) and the range (returned).
double sv_seen_from(const rinex::Ephemeris& e, double t_abs, const double p[3], SvState* st, double sp[3]) {
  // Flight time and range depend on each other, so the loop refines a first guess of 75 ms, which
  // matches a range near 22,500 km. The state and position left behind belong to the last pass.
  double tau = 0.075, rho = 0;
  for (int it = 0; it < 4; ++it) {
    *st = sv_state(e, t_abs - tau);
    // In 75 ms the earth turns about 5.5e-6 rad, which moves an SV at orbit radius by up to some
    // 145 m in the earth-fixed frame.
    const double a = kOmegaE * tau;
    sp[0] = std::cos(a) * st->pos[0] + std::sin(a) * st->pos[1];
    sp[1] = -std::sin(a) * st->pos[0] + std::cos(a) * st->pos[1];
    sp[2] = st->pos[2];
    const double d[3] = {sp[0] - p[0], sp[1] - p[1], sp[2] - p[2]};
    rho = std::sqrt(dot(d, d));
    tau = rho / kC;
  }
  return rho;
}

// Line of sight from p (at lat, lon) to sp at range rho: its unit vector d
// and its east, north, up components; returns the elevation (rad).
double line_of_sight(double lat, double lon, const double p[3], const double sp[3], double rho, double d[3],
                     double enu[3]) {
  for (int k = 0; k < 3; ++k) d[k] = (sp[k] - p[k]) / rho;
  ecef_to_enu(lat, lon, d, enu);
  // Rounding can push the up component just past 1, where asin would return NaN; the clamp
  // prevents that.
  return std::asin(std::max(-1.0, std::min(1.0, enu[2])));
}

// C/N0 (dB-Hz) of an SV at elevation el: stronger towards the zenith, as a
// receiver's antenna gain and path loss make it.
uint8_t cn0_at(double el) { return static_cast<uint8_t>(38.0 + 10.0 * std::sin(std::max(0.0, el))); }

// Almanac words 3..10 of an ephemeris, referred to its toa.
void alm_words(const rinex::Ephemeris& e, int sv_id, uint32_t w[8]) {
  // The almanac time counts in steps of 4096 s and must stay inside the week. A toe of 604784
  // rounds to 606208, beyond the week's end, and is stepped back to 602112.
  double toa = std::round(e.toe / 4096.0) * 4096.0;
  if (toa >= kWeek) toa -= 4096.0;
  // Mean anomaly and node are moved by this signed interval so that they hold at toa: a toe of
  // 7200 gives toa 8192 and dt 992 s.
  const double dt = toa - e.toe;
  const double a = e.sqrt_a * e.sqrt_a;
  const double n = std::sqrt(kMu / (a * a * a)) + e.delta_n;
  const double m0 = e.m0 + n * dt;
  const double om0 = e.omega0 + e.omega_dot * dt;
  const uint32_t health = static_cast<uint32_t>(e.health) & 0xFF;
  // Words hold 24 data bits without parity, the first one at bit 23. Fields are joined by OR
  // without further masking, so each q result has to stay within its stated width.
  w[0] = 1u << 22 | static_cast<uint32_t>(sv_id & 0x3F) << 16 | q(e.e, std::ldexp(1.0, -21), 16);
  // Inclination is sent as an offset from 0.30 semicircles.
  w[1] = q(toa, 4096, 8) << 16 | q(e.i0 / kPi - 0.30, std::ldexp(1.0, -19), 16);
  w[2] = q(e.omega_dot / kPi, std::ldexp(1.0, -38), 16) << 8 | health;
  w[3] = q(e.sqrt_a, std::ldexp(1.0, -11), 24);
  // The accumulated angle is first folded into plus or minus half a turn, because the 24-bit field
  // at this scale spans just -1 to 1 semicircle.
  w[4] = q(std::remainder(om0, 2 * kPi) / kPi, std::ldexp(1.0, -23), 24);
  w[5] = q(e.omega / kPi, std::ldexp(1.0, -23), 24);
  w[6] = q(std::remainder(m0, 2 * kPi) / kPi, std::ldexp(1.0, -23), 24);
  const uint32_t af0 = q(e.af0, std::ldexp(1.0, -20), 11);
  const uint32_t af1 = q(e.af1, std::ldexp(1.0, -38), 11);
  // The 11 bits of af0 are split around af1: the upper eight go to bits 16..23 and the lower three
  // to bits 2..4.
  w[7] = (af0 >> 3) << 16 | af1 << 5 | (af0 & 7u) << 2;
}

void put_health(uint32_t* w, int field_in_word, uint32_t h) {
  // Field 0 occupies bits 18..23 and field 3 bits 0..5. The value is ORed in, so the target bits
  // must be zero beforehand.
  const int hi = 23 - 6 * field_in_word;
  *w |= (h & 0x3F) << (hi - 5);
}

// Channel bookkeeping shared by the two modes: keeps each SV on its channel
// while it stays in view and gives a rising SV the lowest free channel.
void assign_channels(const std::vector<int>& visible, int chan_sv[], double lock_start[], double last_tx[],
                     double now) {
  // SVs that left are cleared before new ones are placed, so a channel freed in this epoch can be
  // reused at once. An entry of 0 means free.
  for (int c = 0; c < kMaxChannels; ++c) {
    if (chan_sv[c] && std::find(visible.begin(), visible.end(), chan_sv[c]) == visible.end()) chan_sv[c] = 0;
  }
  for (int sv : visible) {
    bool held = false;
    for (int c = 0; c < kMaxChannels; ++c) held = held || chan_sv[c] == sv;
    if (held) continue;
    // If no channel is free the loop ends without a match and the SV goes untracked; it gets
    // another chance at the next epoch.
    for (int c = 0; c < kMaxChannels; ++c) {
      if (chan_sv[c] == 0) {
        chan_sv[c] = sv;
        lock_start[c] = now;
        // Zero tells completed_subframes that there is no earlier transmit time, so a new channel
        // reports no subframe on its first epoch.
        last_tx[c] = 0;
        break;
      }
    }
  }
}

}  // namespace

// Tracking fields of a channel from its code time (s of week in SV time),
// Doppler and carrier.
chip_wire::track_fields track(int c, int sv, double code_time, double doppler, double carrier, uint8_t cn0,
                              double locked_s) {
  chip_wire::track_fields f{};
  f.channel = static_cast<uint8_t>(c);
  f.sv = static_cast<uint8_t>(sv);
  f.cn0 = cn0;
  f.lock_grade = 64;
  f.meas_ok = 1;
  f.track_state = 0xB88;   // code, carrier and bit lock, frame synchronised
  f.track_flags = 0x2010;  // confirmed synchronisation, strong lock
  // Lock time saturates at the 16-bit limit, reached after 65.535 s, instead of wrapping.
  const double ms = std::min(65535.0, std::max(0.0, locked_s * 1000.0));
  f.lock_ms_a = f.lock_ms_b = f.cont_ms = static_cast<uint16_t>(ms);
  f.track_mode = 5;
  double t = std::fmod(code_time, kWeek);
  if (t < 0) t += kWeek;
  // Code time is split into 1.5 s blocks, whole chips at 1.023 MHz and 1/65536 chips. For t =
  // 100.0005 s that is 66 blocks, 1023511 chips and a fraction of about 32768.
  const double blocks = std::floor(t / 1.5);
  const double chips = (t - blocks * 1.5) * 1023000.0;
  f.code_blocks = static_cast<int32_t>(blocks);
  // A block has 1,534,500 chips, so 1534499 is the last valid index; the limit catches a remainder
  // that rounds up to a full block.
  f.code_chips = std::min(1534499, static_cast<int32_t>(std::floor(chips)));
  f.code_frac = static_cast<uint16_t>(std::min(65535.0, std::floor((chips - std::floor(chips)) * 65536.0)));
  f.doppler_q16 = static_cast<int32_t>(std::lround(doppler * 65536.0));
  // floor rather than truncation keeps the fraction non-negative: -2.25 cycles becomes -3 whole
  // and 0.75, stored as 49152. The whole count is then reduced modulo 2^31 to fit its field.
  const double whole = std::floor(carrier);
  f.carrier_cycles = static_cast<int32_t>(std::fmod(whole, 2147483648.0));
  f.carrier_frac = static_cast<uint16_t>(std::min(65535.0, std::floor((carrier - whole) * 65536.0)));
  return f;
}

namespace {

// The subframes channel c completed between its previous transmit time and tx.
void completed_subframes(const Sky& sky, int c, int sv, double tx, double* last_tx, std::vector<Subframe>* out) {
  // The new time is stored before the early returns, so the next call measures from this epoch
  // even when nothing is reported now.
  const double prev = *last_tx;
  *last_tx = tx;
  if (prev <= 0) return;
  // The latest 6 s boundary at or before tx. With prev 1205.9 and tx 1206.1 the subframe from 1200
  // to 1206 is reported; if several boundaries were passed, just the last one counts.
  const double end = std::floor(tx / 6.0) * 6.0;
  if (end <= prev) return;
  Subframe s{};
  s.channel = c;
  s.sv = sv;
  const double start = end - 6.0;
  // The week comes from the start of the subframe, so one that ends exactly at a week change still
  // belongs to the old week.
  const int week = static_cast<int>(std::floor(start / kWeek));
  if (!subframe_words(sky, sv, week, start - week * kWeek, s.words)) return;
  // Reads back the three id bits that subframe_words placed in the second word.
  s.id = static_cast<int>((s.words[1] >> 2) & 7u);
  out->push_back(s);
}

}  // namespace

void llh_to_ecef(double lat, double lon, double h, double out[3]) {
  const double n = kWgsA / std::sqrt(1.0 - kWgsE2 * std::sin(lat) * std::sin(lat));
  out[0] = (n + h) * std::cos(lat) * std::cos(lon);
  out[1] = (n + h) * std::cos(lat) * std::sin(lon);
  out[2] = (n * (1.0 - kWgsE2) + h) * std::sin(lat);
}

// Refines latitude and height in turn, since the ellipsoid radius n depends on the latitude being
// sought. The starting latitude is already exact for a point on the ellipsoid.
void ecef_to_llh(const double p[3], double* lat, double* lon, double* h) {
  const double r = std::hypot(p[0], p[1]);
  *lon = std::atan2(p[1], p[0]);
  double la = std::atan2(p[2], r * (1.0 - kWgsE2));
  double hh = 0;
  for (int i = 0; i < 8; ++i) {
    const double n = kWgsA / std::sqrt(1.0 - kWgsE2 * std::sin(la) * std::sin(la));
    hh = r / std::cos(la) - n;
    la = std::atan2(p[2], r * (1.0 - kWgsE2 * n / (n + hh)));
  }
  *lat = la;
  *h = hh;
}

// Evaluates the broadcast orbit and clock at t and half a second either side. The two outer points
// are one second apart, so their plain difference is already the rate per second.
SvState sv_state(const rinex::Ephemeris& e, double t) {
  auto pos_clk = [&e](double tt, double p[3], double* clk) {
    const double a = e.sqrt_a * e.sqrt_a;
    const double tk = tt - abs_time(static_cast<int>(e.week), e.toe);
    const double n = std::sqrt(kMu / (a * a * a)) + e.delta_n;
    const double m = e.m0 + n * tk;
    double ea = m;
    // Solves Kepler's equation by repeated substitution. The error shrinks by about the
    // eccentricity each pass, so twelve passes are ample for near-circular orbits.
    for (int i = 0; i < 12; ++i) ea = m + e.e * std::sin(ea);
    const double nu = std::atan2(std::sqrt(1.0 - e.e * e.e) * std::sin(ea), std::cos(ea) - e.e);
    const double phi = nu + e.omega;
    // The harmonic corrections vary twice per orbit and adjust the argument of latitude, the
    // radius and the inclination.
    const double s2 = std::sin(2 * phi), c2 = std::cos(2 * phi);
    const double u = phi + e.cus * s2 + e.cuc * c2;
    const double r = a * (1.0 - e.e * std::cos(ea)) + e.crs * s2 + e.crc * c2;
    const double inc = e.i0 + e.idot * tk + e.cis * s2 + e.cic * c2;
    const double xp = r * std::cos(u), yp = r * std::sin(u);
    // The node is measured in the rotating earth frame: the earth's turn since toe is removed
    // through the rate, and its turn from the start of the week to toe through the last term.
    const double om = e.omega0 + (e.omega_dot - kOmegaE) * tk - kOmegaE * e.toe;
    p[0] = xp * std::cos(om) - yp * std::cos(inc) * std::sin(om);
    p[1] = xp * std::sin(om) + yp * std::cos(inc) * std::cos(om);
    p[2] = yp * std::sin(inc);
    // The clock polynomial has its own reference time toc, separate from toe. The eccentricity
    // term is the relativistic correction, and tgd is taken off for a single-frequency L1 user.
    const double dt = tt - abs_time(e.toc_week, e.toc);
    *clk = e.af0 + e.af1 * dt + e.af2 * dt * dt - 4.442807633e-10 * e.e * e.sqrt_a * std::sin(ea) - e.tgd;
  };
  SvState s{};
  double p1[3], p2[3], c1, c2;
  pos_clk(t, s.pos, &s.clk);
  pos_clk(t - 0.5, p1, &c1);
  pos_clk(t + 0.5, p2, &c2);
  for (int k = 0; k < 3; ++k) s.vel[k] = p2[k] - p1[k];
  s.clk_rate = c2 - c1;
  return s;
}

// Replaces the loaded navigation data with 24 SVs, four in each of six planes 60 degrees apart,
// numbered 1..24 plane by plane.
void Sky::nominal(int week, double tow) {
  nav_ = rinex::NavFile{};
  nav_.have_ion = true;
  const double alpha[4] = {1.118e-8, 7.451e-9, -5.960e-8, -5.960e-8};
  const double beta[4] = {9.011e4, 1.638e4, -1.966e5, -6.554e4};
  for (int i = 0; i < 4; ++i) {
    nav_.ion_alpha[i] = alpha[i];
    nav_.ion_beta[i] = beta[i];
  }
  nav_.leap = 18;
  nav_.utc_week = week;
  nav_.utc_tot = 0;
  // The reference time is the two-hour mark at or before tow, so in_force accepts the set for more
  // than two hours after the start. For tow 100000 it is 93600, usable until 108000.
  const double toe = std::floor(tow / 7200.0) * 7200.0;
  for (int plane = 0; plane < 6; ++plane) {
    for (int slot = 0; slot < 4; ++slot) {
      rinex::Ephemeris e;
      e.prn = plane * 4 + slot + 1;
      e.week = week;
      e.toc_week = week;
      e.toe = e.toc = toe;
      e.sqrt_a = std::sqrt(26559700.0);
      e.e = 0.004 + 0.001 * slot;
      e.i0 = 55.0 * kPi / 180.0;
      e.omega0 = plane * kPi / 3.0;
      e.omega = 0.3 * slot;
      // Taking omega off makes the mean angle from the node depend on slot and plane alone: plane
      // 1, slot 2 starts at 180 + 15 = 195 degrees.
      e.m0 = std::remainder(slot * kPi / 2.0 + plane * kPi / 12.0 - e.omega, 2 * kPi);
      e.omega_dot = -8.0e-9;
      e.delta_n = 4.5e-9;
      e.crs = 20.0;
      e.crc = 200.0;
      e.cuc = 1.0e-6;
      e.cus = 8.0e-6;
      e.cic = 1.0e-7;
      e.cis = -1.0e-7;
      // Gives the SVs differing clock offsets from -40 to +40 microseconds; PRN 1 gets -30.
      e.af0 = 1.0e-5 * ((e.prn % 9) - 4);
      e.af1 = 1.0e-12 * ((e.prn % 5) - 2);
      e.iode = e.iodc = 10 + e.prn;
      e.accuracy = 2.0;
      e.fit = 4;
      nav_.eph.push_back(e);
    }
  }
}

// A file that reads correctly but yields no ephemeris also counts as a failure.
bool Sky::load_nav(const std::string& path) { return rinex::read_nav(path, &nav_) && !nav_.eph.empty(); }

// Returns a pointer into nav_, so replacing the navigation data invalidates it, or null when
// nothing fits. An entry serves from two hours before its toe until just short of four hours
// after, and the latest toe wins: at t = 8000, a toe of 14400 is preferred to 7200.
const rinex::Ephemeris* Sky::in_force(int prn, int week, double tow) const {
  const double t = abs_time(week, tow);
  const rinex::Ephemeris* best = nullptr;
  double best_toe = 0;
  for (const rinex::Ephemeris& e : nav_.eph) {
    if (e.prn != prn || e.health != 0) continue;
    const double toe = abs_time(static_cast<int>(e.week), e.toe);
    // In force: the latest issued before t (two hours ahead of its toe),
    // else the nearest one within its fit.
    if (toe - 7200.0 <= t && toe + 7200.0 > t - 7200.0 && (!best || toe > best_toe)) {
      best = &e;
      best_toe = toe;
    }
  }
  return best;
}

// Lists each PRN once in ascending order, whatever its health or age; whether it is usable at a
// given time is left to in_force.
std::vector<int> Sky::prns() const {
  std::vector<int> out;
  for (const rinex::Ephemeris& e : nav_.eph)
    if (std::find(out.begin(), out.end(), e.prn) == out.end()) out.push_back(e.prn);
  std::sort(out.begin(), out.end());
  return out;
}

// Builds the ten words, 24 data bits each without parity, of the subframe starting at tow_start,
// which should be a multiple of 6 s. The SV needs an ephemeris in force even for almanac pages;
// without one the result is false and w is left untouched.
bool subframe_words(const Sky& sky, int prn, int week, double tow_start, uint32_t w[10]) {
  const rinex::Ephemeris* e = sky.in_force(prn, week, tow_start);
  if (!e) return false;
  for (int i = 0; i < 10; ++i) w[i] = 0;
  // Five subframes make a 30 s frame and 25 frames a full cycle of pages. A start of 528 s gives
  // n6 = 88, hence subframe 4 of page 18.
  const long n6 = std::lround(tow_start / 6.0);
  const int id = static_cast<int>(n6 % 5) + 1;
  const int page = static_cast<int>((n6 / 5) % 25) + 1;
  if (id >= 4) {
    if (id == 4 && page == 18) {
      rinex::page18_words(sky.nav(), w);
    } else if (page == 25) {
      w[2] = 1u << 22 | static_cast<uint32_t>(id == 5 ? 51 : 63) << 16;
      const std::vector<int> have = sky.prns();
      auto health = [&have](int sv) {
        // An SV absent from the navigation data is reported with all six health bits set, one that
        // is present with zero.
        return std::find(have.begin(), have.end(), sv) == have.end() ? 0x3Fu : 0u;
      };
      if (id == 5) {
        for (int k = 0; k < 24; ++k) put_health(&w[3 + k / 4], k % 4, health(k + 1));
      } else {
        // SV 25 takes the lowest six bits of its word, SVs 26..29 fill the next word and SVs
        // 30..32 the first three fields of the last.
        w[7] |= health(25);
        for (int k = 0; k < 4; ++k) put_health(&w[8], k, health(26 + k));
        for (int k = 0; k < 3; ++k) put_health(&w[9], k, health(30 + k));
      }
    } else {
      // Almanac pages: subframe 5 pages 1..24 carry SVs 1..24, subframe 4
      // pages 2..5 and 7..10 SVs 25..32; the rest are dummy pages (SV id 0).
      int sv = 0;
      if (id == 5) sv = page;
      else if (page >= 2 && page <= 5) sv = 23 + page;
      else if (page >= 7 && page <= 10) sv = 22 + page;
      // An SV without an ephemeris in force falls back to a dummy page as well.
      const rinex::Ephemeris* a = sv ? sky.in_force(sv, week, tow_start) : nullptr;
      if (a) {
        uint32_t aw[8];
        alm_words(*a, sv, aw);
        for (int k = 0; k < 8; ++k) w[2 + k] = aw[k];
      } else {
        w[2] = 1u << 22;
      }
    }
  } else {
    uint32_t w24[24];
    rinex::eph_words(*e, w24);
    // eph_words yields subframes 1 to 3 in a row, eight words each, so subframe 2 starts at index
    // 8.
    for (int k = 0; k < 8; ++k) w[2 + k] = w24[(id - 1) * 8 + k];
  }
  // The first two words are written last, so they replace anything a branch above left there. 0x8B
  // is the GPS preamble, in the top eight bits.
  w[0] = 0x8Bu << 16;
  // The time count names the start of the next subframe and wraps at 100800 per week, so the last
  // subframe of a week carries 0.
  w[1] = static_cast<uint32_t>((n6 + 1) % 100800) << 7 | static_cast<uint32_t>(id) << 2;
  return true;
}

// An empty list places no restriction on the SVs.
bool Faults::visible(int sv) const {
  return only.empty() || std::find(only.begin(), only.end(), sv) != only.end();
}

// Steps that have begun add up: 1 ms from t = 10 and 2 ms from t = 20 give 0.003 s at t = 25.
double Faults::clock_step_s(double t) const {
  double s = 0;
  for (const Step& k : clock_steps)
    if (t >= k.from) s += k.ms * 1e-3;
  return s;
}

// The error on the code alone adds biases to the drift that range_m supplies. Carrier phase uses
// range_m directly, so a bias separates code from carrier while a drift moves both.
double Faults::code_m(int sv, double t) const {
  double m = range_m(sv, t);
  for (const Bias& b : bias)
    if (b.sv == sv && t >= b.from) m += b.metres;
  return m;
}

// Drift grows from t = 0, so 0.5 m/s has reached 50 m at t = 100.
double Faults::range_m(int sv, double t) const {
  double m = 0;
  for (const Drift& d : drift)
    if (d.sv == sv) m += d.rate * t;
  return m;
}

// This is the time derivative of range_m and goes into the Doppler; the two must change together
// or Doppler and phase disagree.
double Faults::rate_mps(int sv) const {
  double r = 0;
  for (const Drift& d : drift)
    if (d.sv == sv) r += d.rate;
  return r;
}

// Keeps the sky pointer without copying what it points to, so the Sky must outlive this object.
// The given week and tow are the GPS time at t = 0.
Synthetic::Synthetic(const Sky* sky, Receiver rx, int week, double tow, uint32_t seed, Faults faults)
    : sky_(sky), rx_(rx), faults_(std::move(faults)), week0_(week), tow0_(tow), rng_(seed) {}

EpochOut Synthetic::epoch(double t_rx, Truth* truth) {
  EpochOut out;
  // t_rx is what the receiver's clock shows. With a bias of 1 ms, t_rx = 10 means a true time of
  // 9.999 s, and motion and SV positions follow the true time.
  const double bias = rx_.clock_bias + rx_.clock_drift * t_rx + faults_.clock_step_s(t_rx);
  const double s = t_rx - bias;  // true seconds since the start
  const double t_abs = abs_time(week0_, tow0_) + s;
  // Receiver state: along the course at constant height, at the speed of
  // the last speed step passed.
  const double n = kWgsA / std::sqrt(1.0 - kWgsE2 * std::sin(rx_.lat) * std::sin(rx_.lat));
  // The radius of curvature along the meridian, for north-south motion; n serves east-west motion.
  // Both are taken at the starting latitude.
  const double m = n * (1.0 - kWgsE2) / (1.0 - kWgsE2 * std::sin(rx_.lat) * std::sin(rx_.lat));
  double speed = rx_.speed, dist = 0, from = 0;
  // Each pair is a start time and a new speed, and the early break requires ascending times. At 10
  // m/s with a step to 20 at 5 s, the distance at 8 s is 50 + 60 = 110 m. Summing afresh from the
  // start leaves no error to build up between epochs.
  for (const auto& step : rx_.speed_steps) {
    if (step.first > s) break;
    dist += speed * (step.first - from);
    from = step.first;
    speed = step.second;
  }
  dist += speed * (s - from);
  const double vn = speed * std::cos(rx_.course), ve = speed * std::sin(rx_.course);
  const double lat = rx_.lat + dist * std::cos(rx_.course) / (m + rx_.h);
  const double lon = rx_.lon + dist * std::sin(rx_.course) / ((n + rx_.h) * std::cos(rx_.lat));
  double p[3], v[3];
  llh_to_ecef(lat, lon, rx_.h, p);
  const double enu_v[3] = {ve, vn, 0.0};
  enu_to_ecef(lat, lon, enu_v, v);
  if (truth) {
    truth->week = static_cast<int>(std::floor(t_abs / kWeek));
    truth->tow = t_abs - truth->week * kWeek;
    for (int k = 0; k < 3; ++k) {
      truth->pos[k] = p[k];
      truth->vel[k] = v[k];
    }
    truth->lat = lat;
    truth->lon = lon;
    truth->h = rx_.h;
    truth->clock_bias = bias;
    truth->clock_drift = rx_.clock_drift;
  }
  struct Sig {
    int sv;
    // tx is the true absolute transmit time and decides which subframes are complete; code_time is
    // what the code phase shows, including clock errors, delays and noise.
    double tx, code_time, doppler, carrier, el;
    SignalTruth truth;
  };
  std::vector<Sig> sigs;
  std::vector<int> visible;
  for (int prn : sky_->prns()) {
    if (!faults_.visible(prn)) continue;
    const int wk = static_cast<int>(std::floor(t_abs / kWeek));
    const rinex::Ephemeris* e = sky_->in_force(prn, wk, t_abs - wk * kWeek);
    if (!e) continue;
    SvState st{};
    double sp[3] = {}, d[3], enu[3];
    const double rho = sv_seen_from(*e, t_abs, p, &st, sp);
    const double tau = rho / kC;
    const double el = line_of_sight(lat, lon, p, sp, rho, d, enu);
    if (el < kElMask) continue;
    const double az = std::atan2(enu[0], enu[1]);
    const double tow_now = t_abs - std::floor(t_abs / kWeek) * kWeek;
    const double iono = klobuchar(sky_->nav(), lat, lon, az, el, tow_now);
    const double trop = troposphere(rx_.h, el);
    // Each SV above the mask draws three random values in a fixed order: code, phase, Doppler.
    // Adding a draw or hiding an SV therefore shifts the noise of those after it.
    const double noise = rx_.noise * gauss_(rng_);
    // A fast receiver clock lengthens the pseudorange and a fast SV clock shortens it; 1 ms is
    // worth about 299,792 m.
    const double pr = rho + kC * (bias - st.clk) + iono + trop + noise + faults_.code_m(prn, t_rx);
    // Code times stay within the week: absolute GPS seconds would keep only
    // 0.1 us of the range.
    const double t_rx_abs = tow0_ + t_rx;
    const double sv_vel_rel[3] = {st.vel[0] - v[0], st.vel[1] - v[1], st.vel[2] - v[2]};
    // The range rate is positive while the SV recedes, hence the minus sign when it becomes
    // Doppler. Clock steps are jumps and add no rate.
    const double rate = dot(sv_vel_rel, d) + kC * (rx_.clock_drift - st.clk_rate) + faults_.rate_mps(prn);
    // The ionosphere delays the code but advances the carrier, so its sign is reversed here. Phase
    // noise is a fiftieth of the code noise.
    const double phase = rho + kC * (bias - st.clk) - iono + trop + 0.02 * rx_.noise * gauss_(rng_) +
                         faults_.range_m(prn, t_rx);
    const double tx_abs = t_abs - tau;
    const SignalTruth tr{0, prn, rho, st.clk, iono, trop, noise, tx_abs - std::floor(tx_abs / kWeek) * kWeek};
    sigs.push_back({prn, tx_abs, t_rx_abs - pr / kC, -rate / kLambda + 0.02 * gauss_(rng_), phase / kLambda, el,
                    tr});
    visible.push_back(prn);
  }
  assign_channels(visible, chan_sv_, lock_start_, last_tx_, s);
  for (int c = 0; c < kMaxChannels; ++c) {
    if (!chan_sv_[c]) continue;
    for (const Sig& g : sigs) {
      if (g.sv != chan_sv_[c]) continue;
      out.channels.push_back(track(c, g.sv, g.code_time, g.doppler, g.carrier, cn0_at(g.el), s - lock_start_[c]));
      out.truth.push_back(g.truth);
      // The record was built with channel 0 because channels are assigned after the SV loop; the
      // real number is filled in here.
      out.truth.back().channel = c;
      completed_subframes(*sky_, c, g.sv, g.tx, &last_tx_[c], &out.subframes);
    }
  }
  return out;
}

bool Observed::load(const std::string& path, const Sky* sky) {
  sky_ = sky;
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return false;
  char buf[512];
  std::vector<std::string> types;
  bool header = true;
  bool first = true;
  int i_c1 = -1, i_l1 = -1;
  while (std::fgets(buf, sizeof buf, f)) {
    std::string line(buf);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (header) {
      const std::string label = line.size() > 60 ? line.substr(60) : "";
      if (label.rfind("APPROX POSITION XYZ", 0) == 0) {
        // The station position from the header later serves as the truth and as the origin for
        // elevations.
        for (int k = 0; k < 3; ++k) approx[k] = rinex::field(line, 14 * k, 14);
      } else if (label.rfind("# / TYPES OF OBSERV", 0) == 0) {
        const int n = types.empty() ? static_cast<int>(rinex::field(line, 0, 6)) : 0;
        (void)n;
        // Type codes sit six columns apart. Continuation lines append to the same list, and a
        // code's index there locates its value in a record.
        for (size_t c = 10; c + 2 <= 60 && c + 2 <= line.size(); c += 6) {
          std::string t = line.substr(c, 2);
          if (t != "  ") types.push_back(t);
        }
      } else if (label.rfind("END OF HEADER", 0) == 0) {
        header = false;
        for (size_t k = 0; k < types.size(); ++k) {
          if (types[k] == "C1") i_c1 = static_cast<int>(k);
          if (types[k] == "L1") i_l1 = static_cast<int>(k);
        }
        // Both code and carrier are required; leaving the loop here ends with no samples, so load
        // returns false.
        if (i_c1 < 0 || i_l1 < 0) break;
      }
      continue;
    }
    if (line.size() < 32) continue;
    const int yy = static_cast<int>(rinex::field(line, 0, 3));
    const int flag = static_cast<int>(rinex::field(line, 26, 3));
    const int nsv = static_cast<int>(rinex::field(line, 29, 3));
    if (flag > 1) {
      // An event: its count names the header or comment lines that follow.
      for (int k = 0; k < nsv && std::fgets(buf, sizeof buf, f); ++k) {
      }
      continue;
    }
    std::vector<int> svs;
    std::string list = line.size() > 32 ? line.substr(32) : "";
    // A long SV list continues on further lines, which must be consumed here so that the next line
    // read is an observation record.
    while (static_cast<int>(list.size()) < 3 * nsv && std::fgets(buf, sizeof buf, f)) {
      std::string more(buf);
      while (!more.empty() && (more.back() == '\n' || more.back() == '\r')) more.pop_back();
      list += more.size() > 32 ? more.substr(32) : "";
    }
    for (int k = 0; k < nsv && 3 * k + 3 <= static_cast<int>(list.size()); ++k) {
      const char sys = list[3 * k];
      // SVs of other systems become 0 but keep their place, so their records are still read past
      // and then dropped.
      svs.push_back(sys == 'G' || sys == ' ' ? std::atoi(list.substr(3 * k + 1, 2).c_str()) : 0);
    }
    Sample smp{};
    int week = 0;
    double tow = 0;
    // Two-digit years 80..99 belong to the 1900s and 00..79 to the 2000s.
    rinex::gps_from_calendar(yy < 80 ? 2000 + yy : 1900 + yy, static_cast<int>(rinex::field(line, 3, 3)),
                             static_cast<int>(rinex::field(line, 6, 3)), static_cast<int>(rinex::field(line, 9, 3)),
                             static_cast<int>(rinex::field(line, 12, 3)), rinex::field(line, 15, 11), &week, &tow);
    // Five values fit on a line, rounded up: seven types need two lines.
    const int lines_per_sv = (static_cast<int>(types.size()) + 4) / 5;
    for (int sv : svs) {
      std::string rec;
      for (int l = 0; l < lines_per_sv && std::fgets(buf, sizeof buf, f); ++l) {
        std::string r(buf);
        while (!r.empty() && (r.back() == '\n' || r.back() == '\r')) r.pop_back();
        // Padding to the full 80 columns keeps value k at column 16 * k of the joined record, even
        // where trailing blanks were trimmed.
        r.resize(80, ' ');
        rec += r;
      }
      if (sv < 1 || sv > 32) continue;
      const double c1 = rinex::field(rec, 16 * i_c1, 14);
      const double l1 = rinex::field(rec, 16 * i_l1, 14);
      // Zero stands for a missing value; an SV counts as present just when it has both code and
      // carrier.
      if (c1 == 0 || l1 == 0) continue;
      smp.c1[sv] = c1;
      smp.l1[sv] = l1;
      smp.has[sv] = true;
    }
    // The first epoch read sets the origin of time; sample times and the t_rx passed to epoch
    // count from it.
    if (first) {
      week0_ = week;
      tow0_ = tow;
      first = false;
    }
    smp.t = abs_time(week, tow) - abs_time(week0_, tow0_);
    samples_.push_back(smp);
  }
  std::fclose(f);
  return !samples_.empty();
}

bool Observed::epoch(double t_rx, EpochOut* out, Truth* truth) {
  out->channels.clear();
  out->subframes.clear();
  if (samples_.empty() || t_rx > samples_.back().t) return false;
  // The four samples around t_rx (cubic interpolation).
  size_t j = 0;
  while (j + 1 < samples_.size() && samples_[j + 1].t <= t_rx) ++j;
  // The window is one sample before the current interval's start and two after it, shifted inward
  // at the ends. With ten samples and j = 8, lo moves from 7 to 6. Fewer than four samples are
  // used as they are.
  size_t lo = j >= 1 ? j - 1 : 0;
  if (lo + 4 > samples_.size()) lo = samples_.size() >= 4 ? samples_.size() - 4 : 0;
  const size_t hi = std::min(samples_.size(), lo + 4);
  const double t_abs_rx = abs_time(week0_, tow0_) + t_rx;
  if (truth) {
    truth->week = static_cast<int>(std::floor(t_abs_rx / kWeek));
    truth->tow = t_abs_rx - truth->week * kWeek;
    for (int k = 0; k < 3; ++k) {
      truth->pos[k] = approx[k];
      truth->vel[k] = 0;
    }
    ecef_to_llh(approx, &truth->lat, &truth->lon, &truth->h);
    truth->clock_bias = truth->clock_drift = 0;
  }
  struct Sig {
    int sv;
    double c1, l1, l1_rate;
    uint8_t cn0;
  };
  double lat, lon, h;
  ecef_to_llh(approx, &lat, &lon, &h);
  std::vector<Sig> sigs;
  std::vector<int> visible;
  // A receiver clock step shifts code and carrier of the SVs alike, so it is worked out once in
  // metres.
  const double step_m = kC * faults.clock_step_s(t_rx);
  for (int sv = 1; sv <= 32; ++sv) {
    if (!faults.visible(sv)) continue;
    // Two samples are the least that give a rate, and a gap anywhere in the window drops the SV
    // for this epoch.
    bool all = hi - lo >= 2;
    for (size_t k = lo; k < hi && all; ++k) all = samples_[k].has[sv];
    if (!all) continue;
    // Lagrange polynomial through the samples and its derivative.
    double c1 = 0, l1 = 0, rate = 0;
    for (size_t a = lo; a < hi; ++a) {
      double w = 1, dw = 0;
      for (size_t b = lo; b < hi; ++b) {
        if (b == a) continue;
        const double den = samples_[a].t - samples_[b].t;
        double term = 1.0 / den;
        for (size_t k = lo; k < hi; ++k)
          if (k != a && k != b) term *= (t_rx - samples_[k].t) / (samples_[a].t - samples_[k].t);
        // By the product rule, the derivative of a weight is a sum with one factor differentiated
        // at a time. For samples at 0 and 30 s and t_rx = 10, the weights are 2/3 and 1/3 and
        // their derivatives -1/30 and 1/30.
        dw += term;
        w *= (t_rx - samples_[b].t) / den;
      }
      c1 += w * samples_[a].c1[sv];
      l1 += w * samples_[a].l1[sv];
      rate += dw * samples_[a].l1[sv];
    }
    c1 += step_m + faults.code_m(sv, t_rx);
    l1 += (step_m + faults.range_m(sv, t_rx)) / kLambda;
    rate += faults.rate_mps(sv) / kLambda;
    // C/N0 by the SV's elevation over the station (at the horizon's when no
    // ephemeris is in force).
    double el = 0;
    const double t_tx = t_abs_rx - c1 / kC;
    const int wk = static_cast<int>(std::floor(t_tx / kWeek));
    if (const rinex::Ephemeris* e = sky_ ? sky_->in_force(sv, wk, t_tx - wk * kWeek) : nullptr) {
      SvState st{};
      double sp[3], d[3], enu[3];
      // The inner call fills sp and returns the range before line_of_sight runs, since arguments
      // are evaluated first.
      el = line_of_sight(lat, lon, approx, sp, sv_seen_from(*e, t_abs_rx, approx, &st, sp), d, enu);
    }
    sigs.push_back({sv, c1, l1, rate, cn0_at(el)});
    visible.push_back(sv);
  }
  assign_channels(visible, chan_sv_, lock_start_, last_tx_, t_rx);
  for (int c = 0; c < kMaxChannels; ++c) {
    if (!chan_sv_[c]) continue;
    for (const Sig& g : sigs) {
      if (g.sv != chan_sv_[c]) continue;
      const double code_time = tow0_ + t_rx - g.c1 / kC;
      // The carrier rate in cycles per second is negated to give Doppler. Lock time starts at 60
      // s, so a newly assigned channel already shows 60,000 ms.
      out->channels.push_back(track(c, g.sv, code_time, -g.l1_rate, g.l1, g.cn0, t_rx - lock_start_[c] + 60.0));
      // The code time within the week is made absolute again, because completed_subframes derives
      // the week from it.
      completed_subframes(*sky_, c, g.sv, week0_ * kWeek + code_time, &last_tx_[c], &out->subframes);
    }
  }
  return true;
}

}  // namespace gnss_sim
