#include "jpx/JP2KTier1.h"

#include <cstring>

#include "engine/runtime/shared/mq_states.h"

#if defined(__GNUC__)
#define JP2K_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define JP2K_ALWAYS_INLINE inline
#endif

namespace {

constexpr const lumora::MQState* kQe = lumora::kMQStates;

constexpr int kCtxRL = 17;
constexpr int kCtxUni = 18;
constexpr int kNumCtx = 19;

// Context states packed as (state << 1) | MPS, with their transitions.
struct MQEntry {
  uint32_t qe;
  uint8_t onMps, onLps;
};
struct MQTable {
  MQEntry e[94];
  MQTable() {
    for (int st = 0; st < 47; ++st)
      for (int mps = 0; mps < 2; ++mps) {
        MQEntry& x = e[st * 2 + mps];
        x.qe = kQe[st].qe;
        x.onMps = static_cast<uint8_t>(kQe[st].nmps * 2 + mps);
        x.onLps = static_cast<uint8_t>(kQe[st].nlps * 2 + (kQe[st].switchFlag ? 1 - mps : mps));
      }
  }
};
const MQTable kMQ;

// Arithmetic decoder registers (C.3.2). Passes copy them into a local so
// that they live in registers while samples are written.
struct MQRegs {
  const uint8_t* p = nullptr;
  const uint8_t* end = nullptr;
  uint32_t A = 0, C = 0;
  int32_t CT = 0;
  uint32_t B = 0;

  JP2K_ALWAYS_INLINE void ByteIn() {
    if (B == 0xFF) {
      uint32_t b1 = p < end ? *p : 0xFF;
      if (b1 > 0x8F) {
        C += 0xFF00;
        CT = 8;
      } else {
        ++p;
        B = b1;
        C += b1 << 9;
        CT = 7;
      }
    } else {
      B = p < end ? *p++ : 0xFF;
      C += B << 8;
      CT = 8;
    }
  }
  void Init(const uint8_t* data, int32_t length) {
    p = data;
    end = data + length;
    B = p < end ? *p++ : 0xFF;
    C = B << 16;
    ByteIn();
    C <<= 7;
    CT -= 7;
    A = 0x8000;
  }
  // Shifts A and C left until A reaches 0x8000, a byte at a time when CT
  // bits are fewer than the shift (A is never 0 here).
  JP2K_ALWAYS_INLINE void Renorm() {
    int32_t n = __builtin_clz(A) - 16;
    for (;;) {
      if (CT == 0) ByteIn();
      if (n <= CT) {
        A <<= n;
        C <<= n;
        CT -= n;
        return;
      }
      A <<= CT;
      C <<= CT;
      n -= CT;
      CT = 0;
    }
  }
  // The conditional exchanges select the next state without a branch.
  JP2K_ALWAYS_INLINE int Decode(uint8_t* contexts, int cx) {
    uint8_t& s = contexts[cx];
    const MQEntry& e = kMQ.e[s];
    const uint32_t qe = e.qe;
    const int mps = s & 1;
    A -= qe;
    if ((C >> 16) >= qe) {
      C -= qe << 16;
      if (A & 0x8000) return mps;
      const int lps = A < qe;
      s = lps ? e.onLps : e.onMps;
      Renorm();
      return mps ^ lps;
    }
    const int lps = A >= qe;
    s = lps ? e.onLps : e.onMps;
    A = qe;
    Renorm();
    return mps ^ lps;
  }
};

void ResetContexts(uint8_t* contexts) {
  std::memset(contexts, 0, kNumCtx);
  contexts[0] = 4 << 1;
  contexts[kCtxRL] = 3 << 1;
  contexts[kCtxUni] = 46 << 1;
}

// Raw (bypass) bits with the stuffed bit after 0xFF.
struct RawRegs {
  const uint8_t* p = nullptr;
  const uint8_t* end = nullptr;
  uint32_t c = 0;
  int32_t ct = 0;
  void Init(const uint8_t* data, int32_t length) {
    p = data;
    end = data + length;
    ct = 0;
    c = 0;
  }
  JP2K_ALWAYS_INLINE int Bit() {
    if (ct == 0) {
      bool stuffed = c == 0xFF;
      c = p < end ? *p++ : 0xFF;
      ct = stuffed ? 7 : 8;
    }
    --ct;
    return (c >> ct) & 1;
  }
};

// Per-sample state word: the significance and sign of the eight neighbours
// (kept up to date as samples become significant), then the sample's own
// flags. Contexts are table lookups on the low bits.
constexpr uint32_t kSigN = 1u << 0, kSigS = 1u << 1, kSigW = 1u << 2, kSigE = 1u << 3;
constexpr uint32_t kSigNW = 1u << 4, kSigNE = 1u << 5, kSigSW = 1u << 6, kSigSE = 1u << 7;
constexpr uint32_t kNegN = 1u << 8, kNegS = 1u << 9, kNegW = 1u << 10, kNegE = 1u << 11;
constexpr uint32_t kSig = 1u << 12, kVisit = 1u << 13, kRefined = 1u << 14, kNeg = 1u << 15;
constexpr uint32_t kNeighbours = 0xFF;

// Zero-coding contexts (Table D.1) by orientation and neighbour bits, and
// sign contexts (Table D.3) by the four direct neighbours' significance and sign.
struct ContextTables {
  uint8_t zc[4][256];
  uint8_t sign[256];  // context << 1 | the bit to flip the decoded sign with
  ContextTables() {
    for (int o = 0; o < 4; ++o)
      for (int f = 0; f < 256; ++f) {
        int h = !!(f & kSigW) + !!(f & kSigE);
        int v = !!(f & kSigN) + !!(f & kSigS);
        int d = !!(f & kSigNW) + !!(f & kSigNE) + !!(f & kSigSW) + !!(f & kSigSE);
        zc[o][f] = Zc(o, h, v, d);
      }
    for (int f = 0; f < 256; ++f) {
      // f: bits 0..3 significance N S W E, bits 4..7 their signs.
      auto contrib = [&](int sigBit, int negBit) { return (f & sigBit) ? ((f & negBit) ? -1 : 1) : 0; };
      int hc = contrib(4, 64) + contrib(8, 128);
      int vc = contrib(1, 16) + contrib(2, 32);
      hc = hc > 0 ? 1 : (hc < 0 ? -1 : 0);
      vc = vc > 0 ? 1 : (vc < 0 ? -1 : 0);
      int ctx, x;
      if (hc == 1) {
        ctx = 12 + vc;
        x = 0;
      } else if (hc == 0) {
        ctx = vc == 0 ? 9 : 10;
        x = vc < 0 ? 1 : 0;
      } else {
        ctx = 12 - vc;
        x = 1;
      }
      sign[f] = static_cast<uint8_t>(ctx << 1 | x);
    }
  }
  static uint8_t Zc(int o, int h, int v, int d) {
    if (o == 3) {
      int hv = h + v;
      if (d >= 3) return 8;
      if (d == 2) return hv >= 1 ? 7 : 6;
      if (d == 1) return hv >= 2 ? 5 : (hv == 1 ? 4 : 3);
      return hv >= 2 ? 2 : (hv == 1 ? 1 : 0);
    }
    if (o == 1) {
      int t = h;
      h = v;
      v = t;
    }
    if (h == 2) return 8;
    if (h == 1) return v >= 1 ? 7 : (d >= 1 ? 6 : 5);
    if (v == 2) return 4;
    if (v == 1) return 3;
    return d >= 2 ? 2 : (d == 1 ? 1 : 0);
  }
};
const ContextTables kCtx;

class BlockDecoder {
 public:
  BlockDecoder(const JP2KCodingStyle& cs, int32_t orient, int32_t w, int32_t h, JP2KT1Scratch& s)
      : w_(w), h_(h), stride_(w + 2), causal_(cs.vertCausal != 0), zc_(kCtx.zc[orient]) {
    s.flags.assign(static_cast<size_t>((w + 2) * (h + 2)), 0);
    s.mags.assign(static_cast<size_t>(w * h), 0);
    f_ = s.flags.data() + stride_ + 1;
    mag_ = s.mags.data();
    ResetContexts(ctx_);
  }

  void Run(const JP2KCodingStyle& cs, int32_t planes, const JP2KT1Segment* segs, int32_t count) {
    int32_t pass = 0;
    const int32_t maxPasses = 3 * planes - 2;
    for (int32_t s = 0; s < count; ++s) {
      bool raw = false;
      if (cs.bypass && pass >= 10) raw = ((pass - 1) % 3) != 2;  // sig and ref passes
      if (raw) raw_.Init(segs[s].data, segs[s].length);
      else mq_.Init(segs[s].data, segs[s].length);
      for (int32_t k = 0; k < segs[s].passes && pass < maxPasses; ++k, ++pass) {
        int32_t type = pass == 0 ? 2 : (pass - 1) % 3;
        int32_t plane = planes - 1 - (pass + 2) / 3;
        if (type == 0) {
          if (raw) SigPass<true>(plane);
          else SigPass<false>(plane);
        } else if (type == 1) {
          if (raw) RefPass<true>(plane);
          else RefPass<false>(plane);
        } else {
          Cleanup(plane, cs.segSymbols != 0);
        }
        if (cs.reset) ResetContexts(ctx_);
      }
    }
  }

  void Store(int32_t* out, int32_t stride) const {
    for (int32_t y = 0; y < h_; ++y) {
      const uint32_t* fr = f_ + y * stride_;
      const int32_t* mr = mag_ + y * w_;
      int32_t* o = out + static_cast<int64_t>(y) * stride;
      for (int32_t x = 0; x < w_; ++x) o[x] = (fr[x] & kNeg) ? -mr[x] : mr[x];
    }
  }

 private:
  static JP2K_ALWAYS_INLINE uint32_t SignIndex(uint32_t f) { return (f & 0x0F) | ((f >> 4) & 0xF0); }

  // Marks a sample significant and tells its neighbours. In the vertically
  // causal mode a stripe's first row is not seen by the stripe above.
  static JP2K_ALWAYS_INLINE void SetSignificant(uint32_t* p, int32_t st, bool up, bool neg) {
    const uint32_t n = 0u - static_cast<uint32_t>(neg);
    *p |= kSig | (n & kNeg);
    p[-1] |= kSigE | (n & kNegE);
    p[1] |= kSigW | (n & kNegW);
    p[st] |= kSigN | (n & kNegN);
    p[st - 1] |= kSigNE;
    p[st + 1] |= kSigNW;
    if (up) {
      p[-st] |= kSigS | (n & kNegS);
      p[-st - 1] |= kSigSE;
      p[-st + 1] |= kSigSW;
    }
  }

  static JP2K_ALWAYS_INLINE int DecodeSign(MQRegs& mq, uint8_t* cx, uint32_t fl) {
    const uint8_t s = kCtx.sign[SignIndex(fl)];
    return mq.Decode(cx, s >> 1) ^ (s & 1);
  }

  // The passes below visit a stripe column by column. Full stripes handle
  // their four samples unrolled; up is false for a stripe's first row in the
  // vertically causal mode. Every per-sample step takes its state as
  // arguments so that it stays in registers across the context stores.
  template <bool Raw>
  static JP2K_ALWAYS_INLINE void SigSample(uint32_t* p, int32_t* m, int32_t st, bool up, MQRegs& mq,
                                           RawRegs& raw, uint8_t* cx, const uint8_t* zc, int32_t one) {
    const uint32_t fl = *p;
    if ((fl & kSig) || !(fl & kNeighbours)) return;
    const int bit = Raw ? raw.Bit() : mq.Decode(cx, zc[fl & kNeighbours]);
    *p = fl | kVisit;
    if (bit) {
      const int neg = Raw ? raw.Bit() : DecodeSign(mq, cx, fl);
      SetSignificant(p, st, up, neg != 0);
      *m = one;
    }
  }

  template <bool Raw>
  static JP2K_ALWAYS_INLINE void RefSample(uint32_t* p, int32_t* m, MQRegs& mq, RawRegs& raw, uint8_t* cx,
                                           int32_t step) {
    const uint32_t fl = *p;
    if ((fl & (kSig | kVisit)) != kSig) return;
    int bit;
    if (Raw) bit = raw.Bit();
    else {
      // 16 once refined, else 14 or 15 by whether a neighbour is significant.
      const int refined = (fl & kRefined) != 0;
      bit = mq.Decode(cx, 14 + (((fl & kNeighbours) != 0) | refined) + refined);
    }
    *m += bit ? step : -step;
    *p = fl | kRefined;
  }

  // Also clears the mark of samples the significance pass visited.
  static JP2K_ALWAYS_INLINE void CleanupSample(uint32_t* p, int32_t* m, int32_t st, bool up, MQRegs& mq,
                                               uint8_t* cx, const uint8_t* zc, int32_t one) {
    const uint32_t fl = *p;
    if (fl & (kSig | kVisit)) {
      *p = fl & ~kVisit;
      return;
    }
    if (mq.Decode(cx, zc[fl & kNeighbours])) {
      SetSignificant(p, st, up, DecodeSign(mq, cx, fl) != 0);
      *m = one;
    }
  }

  template <bool Raw>
  void SigPass(int32_t plane) {
    const int32_t one = 3 << plane, w = w_, h = h_, st = stride_;
    const bool up0 = !causal_;
    uint32_t* const f = f_;
    int32_t* const mag = mag_;
    const uint8_t* const zc = zc_;
    uint8_t* const cx = ctx_;
    MQRegs mq = mq_;
    RawRegs raw = raw_;
    int32_t y0 = 0;
    for (; y0 + 4 <= h; y0 += 4) {
      uint32_t* p = f + y0 * st;
      int32_t* m = mag + y0 * w;
      for (int32_t x = 0; x < w; ++x, ++p, ++m) {
        // A column without significant neighbours codes nothing in this pass.
        if (!((p[0] | p[st] | p[2 * st] | p[3 * st]) & kNeighbours)) continue;
        SigSample<Raw>(p, m, st, up0, mq, raw, cx, zc, one);
        SigSample<Raw>(p + st, m + w, st, true, mq, raw, cx, zc, one);
        SigSample<Raw>(p + 2 * st, m + 2 * w, st, true, mq, raw, cx, zc, one);
        SigSample<Raw>(p + 3 * st, m + 3 * w, st, true, mq, raw, cx, zc, one);
      }
    }
    for (int32_t x = 0; y0 < h && x < w; ++x)
      for (int32_t y = y0; y < h; ++y)
        SigSample<Raw>(f + y * st + x, mag + y * w + x, st, up0 || y != y0, mq, raw, cx, zc, one);
    mq_ = mq;
    raw_ = raw;
  }

  template <bool Raw>
  void RefPass(int32_t plane) {
    const int32_t step = 1 << plane, w = w_, h = h_, st = stride_;
    uint32_t* const f = f_;
    int32_t* const mag = mag_;
    uint8_t* const cx = ctx_;
    MQRegs mq = mq_;
    RawRegs raw = raw_;
    int32_t y0 = 0;
    for (; y0 + 4 <= h; y0 += 4) {
      uint32_t* p = f + y0 * st;
      int32_t* m = mag + y0 * w;
      for (int32_t x = 0; x < w; ++x, ++p, ++m) {
        if (!((p[0] | p[st] | p[2 * st] | p[3 * st]) & kSig)) continue;
        RefSample<Raw>(p, m, mq, raw, cx, step);
        RefSample<Raw>(p + st, m + w, mq, raw, cx, step);
        RefSample<Raw>(p + 2 * st, m + 2 * w, mq, raw, cx, step);
        RefSample<Raw>(p + 3 * st, m + 3 * w, mq, raw, cx, step);
      }
    }
    for (int32_t x = 0; y0 < h && x < w; ++x)
      for (int32_t y = y0; y < h; ++y) RefSample<Raw>(f + y * st + x, mag + y * w + x, mq, raw, cx, step);
    mq_ = mq;
    raw_ = raw;
  }

  void Cleanup(int32_t plane, bool segSymbols) {
    const int32_t one = 3 << plane, w = w_, h = h_, st = stride_;
    const bool up0 = !causal_;
    uint32_t* const f = f_;
    int32_t* const mag = mag_;
    const uint8_t* const zc = zc_;
    uint8_t* const cx = ctx_;
    MQRegs mq = mq_;
    int32_t y0 = 0;
    for (; y0 + 4 <= h; y0 += 4) {
      uint32_t* p = f + y0 * st;
      int32_t* m = mag + y0 * w;
      for (int32_t x = 0; x < w; ++x, ++p, ++m) {
        constexpr uint32_t busy = kSig | kVisit | kNeighbours;
        if ((p[0] | p[st] | p[2 * st] | p[3 * st]) & busy) {
          CleanupSample(p, m, st, up0, mq, cx, zc, one);
          CleanupSample(p + st, m + w, st, true, mq, cx, zc, one);
          CleanupSample(p + 2 * st, m + 2 * w, st, true, mq, cx, zc, one);
          CleanupSample(p + 3 * st, m + 3 * w, st, true, mq, cx, zc, one);
          continue;
        }
        // Run-length mode: one decision for four insignificant samples,
        // then the position of the first that becomes significant.
        if (!mq.Decode(cx, kCtxRL)) continue;
        int32_t r = mq.Decode(cx, kCtxUni) << 1;
        r |= mq.Decode(cx, kCtxUni);
        uint32_t* q = p + r * st;
        SetSignificant(q, st, up0 || r != 0, DecodeSign(mq, cx, *q) != 0);
        m[r * w] = one;
        for (int32_t k = r + 1; k < 4; ++k) CleanupSample(p + k * st, m + k * w, st, true, mq, cx, zc, one);
      }
    }
    for (int32_t x = 0; y0 < h && x < w; ++x)
      for (int32_t y = y0; y < h; ++y)
        CleanupSample(f + y * st + x, mag + y * w + x, st, up0 || y != y0, mq, cx, zc, one);
    if (segSymbols) {
      for (int k = 0; k < 4; ++k) mq.Decode(cx, kCtxUni);
    }
    mq_ = mq;
  }

  int32_t w_, h_, stride_;
  bool causal_;
  const uint8_t* zc_;
  uint32_t* f_;
  int32_t* mag_;
  MQRegs mq_;
  RawRegs raw_;
  uint8_t ctx_[kNumCtx];
};

}  // namespace

void JP2KT1DecodeCodeBlock(const JP2KCodingStyle& cs, int32_t orientation, int32_t w, int32_t h,
                           int32_t planes, const JP2KT1Segment* segments, int32_t count,
                           int32_t* out, int32_t stride, JP2KT1Scratch& scratch) {
  if (w <= 0 || h <= 0) return;
  if (planes <= 0 || planes > 30 || count <= 0) {
    for (int32_t y = 0; y < h; ++y) std::memset(out + static_cast<int64_t>(y) * stride, 0, sizeof(int32_t) * w);
    return;
  }
  BlockDecoder d(cs, orientation, w, h, scratch);
  d.Run(cs, planes, segments, count);
  d.Store(out, stride);
}
