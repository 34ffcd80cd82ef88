#include "jpx/JP2KTier1.h"

#include <cstring>

namespace {

struct QeEntry {
  uint16_t qe;
  uint8_t nmps, nlps, sw;
};

constexpr QeEntry kQe[47] = {
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},
    {0x0521, 5, 29, 0},  {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},
    {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0}, {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0},
    {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1}, {0x5401, 16, 14, 0},
    {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0},
    {0x1C01, 25, 22, 0}, {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0},
    {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0}, {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0},
    {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0}, {0x02A1, 36, 33, 0},
    {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0},
    {0x0005, 45, 42, 0}, {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0}};

constexpr int kCtxRL = 17;
constexpr int kCtxUni = 18;
constexpr int kNumCtx = 19;

class MQDecoder {
 public:
  void ResetContexts() {
    std::memset(state_, 0, sizeof(state_));
    std::memset(mps_, 0, sizeof(mps_));
    state_[0] = 4;
    state_[kCtxRL] = 3;
    state_[kCtxUni] = 46;
  }
  void Init(const uint8_t* data, int32_t length) {
    p_ = data;
    end_ = data + length;
    B_ = Next();
    C_ = static_cast<uint32_t>(B_) << 16;
    ByteIn();
    C_ <<= 7;
    CT_ -= 7;
    A_ = 0x8000;
  }
  inline int Decode(int cx) {
    const QeEntry& e = kQe[state_[cx]];
    uint32_t qe = e.qe;
    int d;
    A_ -= qe;
    if ((C_ >> 16) < qe) {
      if (A_ < qe) {
        d = mps_[cx];
        state_[cx] = e.nmps;
      } else {
        d = 1 - mps_[cx];
        if (e.sw) mps_[cx] = static_cast<uint8_t>(1 - mps_[cx]);
        state_[cx] = e.nlps;
      }
      A_ = qe;
      Renorm();
    } else {
      C_ -= qe << 16;
      if ((A_ & 0x8000) == 0) {
        if (A_ < qe) {
          d = 1 - mps_[cx];
          if (e.sw) mps_[cx] = static_cast<uint8_t>(1 - mps_[cx]);
          state_[cx] = e.nlps;
        } else {
          d = mps_[cx];
          state_[cx] = e.nmps;
        }
        Renorm();
      } else {
        d = mps_[cx];
      }
    }
    return d;
  }

 private:
  inline uint8_t Next() { return p_ < end_ ? *p_++ : 0xFF; }
  inline uint8_t PeekNext() const { return p_ < end_ ? *p_ : 0xFF; }
  inline void ByteIn() {
    if (B_ == 0xFF) {
      uint8_t b1 = PeekNext();
      if (b1 > 0x8F) {
        C_ += 0xFF00;
        CT_ = 8;
      } else {
        B_ = Next();
        C_ += static_cast<uint32_t>(B_) << 9;
        CT_ = 7;
      }
    } else {
      B_ = Next();
      C_ += static_cast<uint32_t>(B_) << 8;
      CT_ = 8;
    }
  }
  inline void Renorm() {
    do {
      if (CT_ == 0) ByteIn();
      A_ <<= 1;
      C_ <<= 1;
      --CT_;
    } while ((A_ & 0x8000) == 0);
  }
  const uint8_t* p_ = nullptr;
  const uint8_t* end_ = nullptr;
  uint32_t A_ = 0, C_ = 0;
  int32_t CT_ = 0;
  uint8_t B_ = 0;
  uint8_t state_[kNumCtx];
  uint8_t mps_[kNumCtx];
};

class RawDecoder {
 public:
  void Init(const uint8_t* data, int32_t length) {
    p_ = data;
    end_ = data + length;
    ct_ = 0;
    c_ = 0;
  }
  inline int Bit() {
    if (ct_ == 0) {
      bool stuffed = c_ == 0xFF;
      c_ = p_ < end_ ? *p_++ : 0xFF;
      ct_ = stuffed ? 7 : 8;
    }
    --ct_;
    return (c_ >> ct_) & 1;
  }

 private:
  const uint8_t* p_ = nullptr;
  const uint8_t* end_ = nullptr;
  uint32_t c_ = 0;
  int32_t ct_ = 0;
};

// Zero-coding contexts by orientation and neighbour counts (Table D.1).
struct ZcTable {
  uint8_t ctx[4][3][3][5];
  ZcTable() {
    for (int o = 0; o < 4; ++o)
      for (int h = 0; h < 3; ++h)
        for (int v = 0; v < 3; ++v)
          for (int d = 0; d < 5; ++d) ctx[o][h][v][d] = Compute(o, h, v, d);
  }
  static uint8_t Compute(int o, int h, int v, int d) {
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
const ZcTable kZc;

// Flags per sample (with a border of one on every side).
constexpr uint8_t kSig = 1, kNeg = 2, kVisit = 4, kRefined = 8;

class BlockDecoder {
 public:
  BlockDecoder(const JP2KCodingStyle& cs, int32_t orient, int32_t w, int32_t h, JP2KT1Scratch& s)
      : cs_(cs), orient_(orient), w_(w), h_(h), stride_(w + 2) {
    s.flags.assign(static_cast<size_t>((w + 2) * (h + 2)), 0);
    s.mags.assign(static_cast<size_t>(w * h), 0);
    f_ = s.flags.data() + stride_ + 1;
    mag_ = s.mags.data();
    mq_.ResetContexts();
  }

  void Run(int32_t planes, const JP2KT1Segment* segs, int32_t count) {
    int32_t pass = 0;
    const int32_t maxPasses = 3 * planes - 2;
    for (int32_t s = 0; s < count; ++s) {
      bool raw = false;
      int32_t first = pass;
      if (cs_.bypass && first >= 10) raw = ((first - 1) % 3) != 2;  // sig and ref passes
      if (raw) rawdec_.Init(segs[s].data, segs[s].length);
      else mq_.Init(segs[s].data, segs[s].length);
      for (int32_t k = 0; k < segs[s].passes && pass < maxPasses; ++k, ++pass) {
        int32_t type = pass == 0 ? 2 : (pass - 1) % 3;
        int32_t plane = planes - 1 - (pass + 2) / 3;
        if (type == 0) raw ? SigPass<true>(plane) : SigPass<false>(plane);
        else if (type == 1) raw ? RefPass<true>(plane) : RefPass<false>(plane);
        else Cleanup(plane);
        if (cs_.reset) mq_.ResetContexts();
      }
    }
  }

  void Store(int32_t* out, int32_t stride) const {
    for (int32_t y = 0; y < h_; ++y) {
      const uint8_t* fr = f_ + y * stride_;
      const int32_t* mr = mag_ + y * w_;
      int32_t* o = out + static_cast<int64_t>(y) * stride;
      for (int32_t x = 0; x < w_; ++x) o[x] = (fr[x] & kNeg) ? -mr[x] : mr[x];
    }
  }

 private:
  inline bool CausalBottom(int32_t y) const { return cs_.vertCausal && (y & 3) == 3; }

  inline int ZcCtx(const uint8_t* p, int32_t y) const {
    int hh = (p[-1] & kSig) + (p[1] & kSig);
    int vv = p[-stride_] & kSig;
    int dd = (p[-stride_ - 1] & kSig) + (p[-stride_ + 1] & kSig);
    if (!CausalBottom(y)) {
      vv += p[stride_] & kSig;
      dd += (p[stride_ - 1] & kSig) + (p[stride_ + 1] & kSig);
    }
    return kZc.ctx[orient_][hh][vv][dd];
  }

  inline bool AnySig(const uint8_t* p, int32_t y) const {
    int s = (p[-1] | p[1] | p[-stride_] | p[-stride_ - 1] | p[-stride_ + 1]) & kSig;
    if (!CausalBottom(y)) s |= (p[stride_] | p[stride_ - 1] | p[stride_ + 1]) & kSig;
    return s != 0;
  }

  static inline int Contribution(uint8_t f) { return (f & kSig) ? ((f & kNeg) ? -1 : 1) : 0; }

  template <bool Raw>
  inline void DecodeSign(uint8_t* p, int32_t y) {
    int neg;
    if (Raw) {
      neg = rawdec_.Bit();
    } else {
      int hc = Contribution(p[-1]) + Contribution(p[1]);
      int vc = Contribution(p[-stride_]) + (CausalBottom(y) ? 0 : Contribution(p[stride_]));
      hc = hc > 0 ? 1 : (hc < 0 ? -1 : 0);
      vc = vc > 0 ? 1 : (vc < 0 ? -1 : 0);
      int ctx, x;
      if (hc == 1) {
        ctx = 12 + vc;  // 13, 12, 11
        x = 0;
      } else if (hc == 0) {
        ctx = vc == 0 ? 9 : 10;
        x = vc < 0 ? 1 : 0;
      } else {
        ctx = 12 - vc;  // 11, 12, 13
        x = 1;
      }
      neg = mq_.Decode(ctx) ^ x;
    }
    *p |= static_cast<uint8_t>(kSig | (neg ? kNeg : 0));
  }

  template <bool Raw>
  void SigPass(int32_t plane) {
    const int32_t one = 3 << plane;
    for (int32_t y0 = 0; y0 < h_; y0 += 4) {
      int32_t y1 = y0 + 4 < h_ ? y0 + 4 : h_;
      for (int32_t x = 0; x < w_; ++x) {
        for (int32_t y = y0; y < y1; ++y) {
          uint8_t* p = f_ + y * stride_ + x;
          if (*p & kSig) continue;
          int ctx = ZcCtx(p, y);
          if (ctx == 0) continue;
          int bit = Raw ? rawdec_.Bit() : mq_.Decode(ctx);
          *p |= kVisit;
          if (bit) {
            DecodeSign<Raw>(p, y);
            mag_[y * w_ + x] = one;
          }
        }
      }
    }
  }

  template <bool Raw>
  void RefPass(int32_t plane) {
    const int32_t step = 1 << plane;
    for (int32_t y0 = 0; y0 < h_; y0 += 4) {
      int32_t y1 = y0 + 4 < h_ ? y0 + 4 : h_;
      for (int32_t x = 0; x < w_; ++x) {
        for (int32_t y = y0; y < y1; ++y) {
          uint8_t* p = f_ + y * stride_ + x;
          if ((*p & (kSig | kVisit)) != kSig) continue;
          int bit;
          if (Raw) {
            bit = rawdec_.Bit();
          } else {
            int ctx = (*p & kRefined) ? 16 : (AnySig(p, y) ? 15 : 14);
            bit = mq_.Decode(ctx);
          }
          mag_[y * w_ + x] += bit ? step : -step;
          *p |= kRefined;
        }
      }
    }
  }

  void Cleanup(int32_t plane) {
    const int32_t one = 3 << plane;
    for (int32_t y0 = 0; y0 < h_; y0 += 4) {
      int32_t y1 = y0 + 4 < h_ ? y0 + 4 : h_;
      for (int32_t x = 0; x < w_; ++x) {
        int32_t y = y0;
        if (y1 - y0 == 4) {
          bool rl = true;
          for (int32_t k = 0; k < 4 && rl; ++k) {
            const uint8_t* p = f_ + (y0 + k) * stride_ + x;
            if ((*p & (kSig | kVisit)) || AnySig(p, y0 + k)) rl = false;
          }
          if (rl) {
            if (!mq_.Decode(kCtxRL)) continue;
            int r = mq_.Decode(kCtxUni) << 1;
            r |= mq_.Decode(kCtxUni);
            y = y0 + r;
            uint8_t* p = f_ + y * stride_ + x;
            DecodeSign<false>(p, y);
            mag_[y * w_ + x] = one;
            ++y;
          }
        }
        for (; y < y1; ++y) {
          uint8_t* p = f_ + y * stride_ + x;
          if (*p & (kSig | kVisit)) continue;
          if (mq_.Decode(ZcCtx(p, y))) {
            DecodeSign<false>(p, y);
            mag_[y * w_ + x] = one;
          }
        }
      }
    }
    for (int32_t y = 0; y < h_; ++y) {
      uint8_t* r = f_ + y * stride_;
      for (int32_t x = 0; x < w_; ++x) r[x] &= static_cast<uint8_t>(~kVisit);
    }
    if (cs_.segSymbols) {
      for (int k = 0; k < 4; ++k) mq_.Decode(kCtxUni);
    }
  }

  const JP2KCodingStyle& cs_;
  int32_t orient_, w_, h_, stride_;
  uint8_t* f_;
  int32_t* mag_;
  MQDecoder mq_;
  RawDecoder rawdec_;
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
  d.Run(planes, segments, count);
  d.Store(out, stride);
}
