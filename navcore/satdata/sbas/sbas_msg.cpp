/*
 * Turns the 212-bit data field of an SBAS message into one sbas_decoded record. sbas_decode clears
 * the record, then a bit_reader walks the field front to back and each read consumes the next
 * bits, so the order of the reads is the message layout. Fields are scaled as they are read. A
 * read past the end does not stop the decoding; it sets a flag that sbas_decode turns into a 0 on
 * return. The table functions turn broadcast indicators into the sigmas, factors and timeouts that
 * sbas_store.cpp keeps.
 */
#include "satdata/sbas/sbas_msg.h"

#include <cmath>
#include <cstring>

namespace {

const double kUdreSigma[16] = {0.23, 0.30, 0.38, 0.53, 0.68, 0.91, 1.14, 1.37,
                               1.60, 1.82, 2.28, 4.56, 15.2, 45.59, 45.59, 45.59};
const double kGiveSigma[16] = {0.092, 0.182, 0.274, 0.365, 0.456, 0.547, 0.638, 0.729,
                               0.821, 0.912, 1.094, 1.368, 1.824, 4.559, 13.68, 13.68};
const double kFcDegradation[16] = {0,    0.05, 0.09, 0.12, 0.15, 0.20, 0.30, 0.45,
                                   0.60, 0.90, 1.50, 2.10, 2.70, 3.30, 4.60, 5.80};
const double kFcTimeout[16] = {360, 360, 306, 270, 270, 234, 198, 162,
                               126, 90,  90,  54,  54,  54,  36,  36};

// Speed of light in m/s; read_lt_half uses it to turn clock terms from seconds into metres.
constexpr double kC = 299792458.0;
constexpr double kP2_31 = 4.656612873077393e-10;
constexpr double kP2_39 = 1.8189894035458565e-12;
constexpr double kP2_40 = 9.094947017729282e-13;
constexpr double kP2_11 = 4.8828125e-4;

// Sequential reader over the data field; a read past the end marks it bad.
struct bit_reader {
  const uint8_t* data;
  // 1-based like sbas_get_bits, so 213 means that the field was read to its last bit.
  int pos = 1;
  // Stays set once a read has failed, so one test after the last read covers the whole message.
  bool bad = false;
  uint32_t u(int n) {
    if (pos + n - 1 > SBAS_DATA_BITS) {
      bad = true;
      return 0;
    }
    uint32_t v = sbas_get_bits(pos, n, data);
    pos += n;
    return v;
  }
  int32_t s(int n) { return sbas_sign_extend(u(n), n); }
};

// Reads one 106-bit half in either form: two SVs without rates (1 + 2 * 51 + 2 + 1 bits) or one SV
// with rates (1 + 103 + 2 bits). The clear leaves the rates and t0 at 0 in the first form.
void read_lt_half(bit_reader* r, sbas_lt_half* h) {
  std::memset(h, 0, sizeof(*h));
  const uint32_t code = r->u(1);
  if (code == 0) {
    h->count = 2;
    for (int k = 0; k < 2; ++k) {
      sbas_lt_sv& sv = h->sv[k];
      sv.vel_code = 0;
      sv.mask_no = static_cast<uint8_t>(r->u(6));
      sv.iode = static_cast<uint8_t>(r->u(8));
      for (double& d : sv.d) d = r->s(9) * 0.125;
      // One step of 2^-31 s is about 0.14 m of range.
      sv.daf0 = r->s(10) * kP2_31 * kC;
    }
    h->iodp = static_cast<uint8_t>(r->u(2));
    // A spare bit; skipping it puts the reader on the first bit of the next half.
    r->u(1);
  } else {
    h->count = 1;
    sbas_lt_sv& sv = h->sv[0];
    sv.vel_code = 1;
    sv.mask_no = static_cast<uint8_t>(r->u(6));
    sv.iode = static_cast<uint8_t>(r->u(8));
    for (double& d : sv.d) d = r->s(11) * 0.125;
    sv.daf0 = r->s(11) * kP2_31 * kC;
    for (double& v : sv.v) v = r->s(8) * kP2_11;
    sv.daf1 = r->s(8) * kP2_39 * kC;
    sv.t0 = r->u(13) * 16u;
    h->iodp = static_cast<uint8_t>(r->u(2));
  }
}

// All corrections come before all indicators, so the two loops cannot be merged. A count of 13
// takes 208 bits, a count of 6 takes 96.
void read_fast(bit_reader* r, int count, sbas_fast_msg* f) {
  for (int i = 0; i < count; ++i) f->fc[i] = static_cast<float>(r->s(12) * 0.125);
  for (int i = 0; i < count; ++i) f->udrei[i] = static_cast<uint8_t>(r->u(4));
  f->count = static_cast<uint8_t>(count);
}

// PRN of mask bit j (0-based): GPS 1..37 first, then the other systems'
// slots, which the engine keeps as PRN 255 (not corrected).
uint8_t mask_bit_prn(int j) { return j < 37 ? static_cast<uint8_t>(j + 1) : 255; }

}  // namespace

// Bit 1 is the top bit of byte 0. With start 9 and n 4, b runs from 8 to 11, which is the upper
// half of byte 1.
uint32_t sbas_get_bits(int start, int n, const uint8_t* data) {
  if (start < 1 || n < 1 || n > 32 || start + n - 1 > SBAS_DATA_BITS) return 0;
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) {
    const int b = start - 1 + i;
    v = (v << 1) | ((data[b >> 3] >> (7 - (b & 7))) & 1u);
  }
  return v;
}

// Flipping the sign bit and subtracting it again extends the sign without a branch. For n = 9, 511
// becomes 255 - 256 = -1 and 256 becomes 0 - 256 = -256.
int32_t sbas_sign_extend(uint32_t value, int n) {
  if (n <= 0 || n >= 32) return static_cast<int32_t>(value);
  const uint32_t m = 1u << (n - 1);
  value &= (m << 1) - 1;
  return static_cast<int32_t>(value ^ m) - static_cast<int32_t>(m);
}

// Differs from std::round on negative halves: -2.5 gives -2 here, not -3.
double math_round_half_up(double x) {
  const double f = std::floor(x);
  return x - f >= 0.5 ? f + 1.0 : f;
}

double sbas_udre_sigma(unsigned i) { return kUdreSigma[i < 16 ? i : 15]; }
double sbas_give_sigma(unsigned i) { return kGiveSigma[i < 16 ? i : 15]; }
double sbas_fc_degradation(unsigned i) { return kFcDegradation[i < 16 ? i : 15]; }
double sbas_fc_timeout(unsigned i) { return kFcTimeout[i < 16 ? i : 15]; }

// On a 0 the record may already hold some fields, so test the result before using it.
int sbas_decode(uint8_t type, const uint8_t data[SBAS_DATA_BYTES], sbas_decoded* out) {
  std::memset(out, 0, sizeof(*out));
  out->type = type;
  bit_reader r{data};
  switch (type) {
    case 1: {
      sbas_prn_mask_msg& m = out->mask;
      std::memset(m.prn, 255, sizeof(m.prn));
      for (int j = 0; j < 210; ++j) {
        if (!r.u(1)) continue;
        if (m.count < SBAS_MASK_MAX) m.prn[m.count] = mask_bit_prn(j);
        // Set bits past the 51st are counted but not stored, which lets the test after the loop
        // refuse the mask instead of cutting it short.
        if (m.count < 255) ++m.count;
      }
      if (m.count > SBAS_MASK_MAX) return 0;
      m.iodp = static_cast<uint8_t>(r.u(2));
      break;
    }
    case 2: case 3: case 4: case 5: {
      sbas_fast_msg& f = out->fast;
      // Each type covers a run of 13 positions: type 4 starts at 26. Type 5 starts at 39, so its
      // last entry is position 51, one past the mask, and mask_sv answers that with 0.
      f.first = static_cast<uint8_t>(13 * (type - 2));
      f.iodf = static_cast<uint8_t>(r.u(2));
      f.iodp = static_cast<uint8_t>(r.u(2));
      read_fast(&r, 13, &f);
      break;
    }
    case 6: {
      for (uint8_t& v : out->integrity.iodf) v = static_cast<uint8_t>(r.u(2));
      for (uint8_t& v : out->integrity.udrei) v = static_cast<uint8_t>(r.u(4));
      break;
    }
    case 7: {
      sbas_degradation_msg& d = out->degradation;
      d.latency = static_cast<uint8_t>(r.u(4));
      d.iodp = static_cast<uint8_t>(r.u(2));
      r.u(2);
      for (uint8_t& v : d.ai) v = static_cast<uint8_t>(r.u(4));
      break;
    }
    case 9: {
      sbas_geo_nav_msg& g = out->geo;
      g.iodn = static_cast<uint8_t>(r.u(8));
      g.t0 = r.u(13) * 16u;
      g.ura = static_cast<uint8_t>(r.u(4));
      g.pos[0] = r.s(30) * 0.08;
      g.pos[1] = r.s(30) * 0.08;
      g.pos[2] = r.s(25) * 0.4;
      g.vel[0] = r.s(17) * 0.000625;
      g.vel[1] = r.s(17) * 0.000625;
      g.vel[2] = r.s(18) * 0.004;
      g.acc[0] = r.s(10) * 0.0000125;
      g.acc[1] = r.s(10) * 0.0000125;
      g.acc[2] = r.s(10) * 0.0000625;
      // These clock terms stay in s and s/s, unlike the ones in read_lt_half.
      g.af0 = r.s(12) * kP2_31;
      g.af1 = r.s(8) * kP2_40;
      break;
    }
    case 10: {
      // The scales fix the limits in sbas_set_degradation_params: a 10-bit field at 0.002 ends at
      // 1023 * 0.002 = 2.046. Change a scale and its limit together.
      sbas_deg_params& p = out->params;
      p.brrc = r.u(10) * 0.002;
      p.cltc_lsb = r.u(10) * 0.002;
      p.cltc_v1 = r.u(10) * 0.00005;
      p.iltc_v1 = r.u(9);
      p.cltc_v0 = r.u(10) * 0.002;
      p.iltc_v0 = r.u(9);
      p.cgeo_lsb = r.u(10) * 0.0005;
      p.cgeo_v = r.u(10) * 0.00005;
      p.igeo = r.u(9);
      p.cer = r.u(6) * 0.5;
      p.ciono_step = r.u(10) * 0.001;
      p.iiono = r.u(9);
      p.ciono_ramp = r.u(10) * 0.000005;
      p.rss_udre = static_cast<uint8_t>(r.u(1));
      p.rss_iono = static_cast<uint8_t>(r.u(1));
      break;
    }
    case 18: {
      sbas_igp_mask_msg& m = out->igp_mask;
      m.bands = static_cast<uint8_t>(r.u(4));
      m.band = static_cast<uint8_t>(r.u(4));
      m.iodi = static_cast<uint8_t>(r.u(2));
      for (int k = 0; k < SBAS_BAND_BITS; ++k)
        if (r.u(1)) m.mask[k >> 3] = static_cast<uint8_t>(m.mask[k >> 3] | (0x80 >> (k & 7)));
      if (m.bands == 0 || m.bands > 9 || m.band > 8) return 0;
      break;
    }
    case 24: {
      sbas_fast_msg& f = out->fast;
      read_fast(&r, 6, &f);
      f.iodp = static_cast<uint8_t>(r.u(2));
      const uint32_t block = r.u(2);
      // The block picks the same runs as types 2 to 5, but only six positions are carried: block 2
      // covers 26 to 31.
      f.first = static_cast<uint8_t>(13 * block);
      f.iodf = static_cast<uint8_t>(r.u(2));
      r.u(4);
      read_lt_half(&r, &out->lt[0]);
      out->lt_count = 1;
      // 96 bits of fast data, 10 bits of issue, block and spare fields and a 106-bit half add up
      // to 212.
      if (r.pos != SBAS_DATA_BITS + 1) return 0;
      break;
    }
    case 25: {
      read_lt_half(&r, &out->lt[0]);
      read_lt_half(&r, &out->lt[1]);
      out->lt_count = 2;
      if (r.pos != SBAS_DATA_BITS + 1) return 0;
      break;
    }
    case 26: {
      sbas_iono_msg& m = out->iono;
      m.band = static_cast<uint8_t>(r.u(4));
      m.block = static_cast<uint8_t>(r.u(4));
      for (int i = 0; i < 15; ++i) {
        const uint32_t d = r.u(9);
        m.delay[i] = d == 511 ? 0.0f : static_cast<float>(d * 0.125);
        m.givei[i] = static_cast<uint8_t>(r.u(4));
      }
      m.iodi = static_cast<uint8_t>(r.u(2));
      // 201 mask bits in groups of 15 need blocks 0 to 13, as the last ordinal gives 200 / 15 =
      // 13.
      if (m.band > 8 || m.block > 13) return 0;
      break;
    }
    default:
      return 0;
  }
  return r.bad ? 0 : 1;
}
