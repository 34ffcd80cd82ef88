// A small JBIG2 encoder for test streams and benchmarks: the MQ encoder, the
// integer encoders, generic and refinement regions with any template and
// adaptive pixels, and arithmetic symbol dictionaries and text regions. It
// mirrors T.88 independently of the decoder under test.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace jbig2enc {

using Bytes = std::vector<uint8_t>;

// A plain 1-bit image, one byte per pixel (0 white, 1 black).
struct Image {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> px;
  Image() = default;
  Image(uint32_t w, uint32_t h) : width(w), height(h), px(size_t(w) * h, 0) {}
  int at(int64_t x, int64_t y) const {
    if (x < 0 || y < 0 || x >= int64_t(width) || y >= int64_t(height)) return 0;
    return px[size_t(y) * width + size_t(x)];
  }
  void set(int64_t x, int64_t y, int v) {
    if (x < 0 || y < 0 || x >= int64_t(width) || y >= int64_t(height)) return;
    px[size_t(y) * width + size_t(x)] = uint8_t(v);
  }
};

struct Qe {
  uint16_t qe;
  uint8_t nmps, nlps, sw;
};
inline const Qe* qeTable() {
  static const Qe t[47] = {
      {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},  {0x0521, 5, 29, 0},
      {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},  {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0},
      {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0}, {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1},
      {0x5401, 16, 14, 0}, {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
      {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0}, {0x1C01, 25, 22, 0},
      {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0}, {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0},
      {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0}, {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0},
      {0x02A1, 36, 33, 0}, {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
      {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0}, {0x0005, 45, 42, 0},
      {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
  };
  return t;
}

// Context numbers from kIntBase on belong to the integer encoders.
constexpr uint32_t kIntBase = 65536;

// MQ encoder (T.88 Annex E, encoder side) with its own contexts.
class MqEncoder {
 public:
  explicit MqEncoder(uint32_t contexts = kIntBase + 14u * 512u + 65536u) : state_(contexts, 0), mps_(contexts, 0) {
    out_.push_back(0);  // the byte before the first, never emitted
  }
  void encode(uint32_t cx, int d) {
    uint8_t& i = state_[cx];
    uint8_t& m = mps_[cx];
    const Qe& e = qeTable()[i];
    if (d == m) {
      a_ -= e.qe;
      if ((a_ & 0x8000) == 0) {
        if (a_ < e.qe) {
          a_ = e.qe;
        } else {
          c_ += e.qe;
        }
        i = e.nmps;
        renorm();
      } else {
        c_ += e.qe;
      }
    } else {
      a_ -= e.qe;
      if (a_ < e.qe) {
        c_ += e.qe;
      } else {
        a_ = e.qe;
      }
      if (e.sw) m = uint8_t(1 - m);
      i = e.nlps;
      renorm();
    }
  }
  // Starts a new code stream that keeps the adapted contexts.
  void restart() {
    out_.assign(1, 0);
    a_ = 0x8000;
    c_ = 0;
    ct_ = 12;
  }
  Bytes finish() {
    uint32_t temp = c_ + a_;
    c_ |= 0xFFFF;
    if (c_ >= temp) c_ -= 0x8000;
    c_ <<= ct_;
    byteOut();
    c_ <<= ct_;
    byteOut();
    if (out_.back() != 0xFF) out_.push_back(0xFF);
    out_.push_back(0xAC);
    return Bytes(out_.begin() + 1, out_.end());
  }

 private:
  void renorm() {
    do {
      a_ <<= 1;
      c_ <<= 1;
      if (--ct_ == 0) byteOut();
    } while ((a_ & 0x8000) == 0);
  }
  void byteOut() {
    uint8_t& b = out_.back();
    if (b == 0xFF) {
      out_.push_back(uint8_t(c_ >> 20));
      c_ &= 0xFFFFF;
      ct_ = 7;
    } else if (c_ < 0x8000000) {
      out_.push_back(uint8_t(c_ >> 19));
      c_ &= 0x7FFFF;
      ct_ = 8;
    } else {
      ++b;
      if (b == 0xFF) {
        c_ &= 0x7FFFFFF;
        out_.push_back(uint8_t(c_ >> 20));
        c_ &= 0xFFFFF;
        ct_ = 7;
      } else {
        out_.push_back(uint8_t(c_ >> 19));
        c_ &= 0x7FFFF;
        ct_ = 8;
      }
    }
  }
  std::vector<uint8_t> state_, mps_;
  Bytes out_;
  uint32_t a_ = 0x8000, c_ = 0;
  int ct_ = 12;
};

// Integer encoders IAx and IAID (T.88 Annex A) over a shared MQ encoder.
class IntEncoder {
 public:
  IntEncoder(MqEncoder& mq, uint32_t symCodeLen) : mq_(mq), len_(symCodeLen), ctx_(14) {
    for (int i = 0; i < 14; ++i) ctx_[i] = Bytes();
  }
  // proc indices as the decoder's IntProc: 0 DH 1 DS 2 DT 3 DW 4 EX 5 FS
  // 7 IT 8 RDH 9 RDW 10 RDX 11 RDY 12 RI 13 AI.
  void value(int proc, int64_t v) { encode(proc, v, false); }
  void oob(int proc) { encode(proc, 0, true); }
  void id(uint32_t v) {
    uint32_t prev = 1;
    for (int i = int(len_) - 1; i >= 0; --i) {
      int d = (v >> i) & 1;
      mq_.encode(base(6) + prev, d);
      prev = (prev << 1) | uint32_t(d);
    }
  }

 private:
  // Each procedure gets its own context range in the MQ encoder; IAID after
  // the thirteen 512-entry ranges.
  uint32_t base(int proc) const { return kIntBase + (proc == 6 ? 14u * 512u : uint32_t(proc) * 512u); }
  void bit(int proc, uint32_t& prev, int d) {
    mq_.encode(base(proc) + prev, d);
    if (prev < 256) {
      prev = (prev << 1) | uint32_t(d);
    } else {
      prev = (((prev << 1) | uint32_t(d)) & 0xFF) | 0x100;
    }
  }
  void encode(int proc, int64_t v, bool isOob) {
    uint32_t prev = 1;
    int s = isOob || v < 0 ? 1 : 0;
    uint64_t mag = isOob ? 0 : uint64_t(v < 0 ? -v : v);
    bit(proc, prev, s);
    struct Range {
      int prefixBits;
      uint32_t prefix;
      int bits;
      uint64_t low;
    };
    static const Range ranges[6] = {{1, 0, 2, 0},     {2, 2, 4, 4},      {3, 6, 6, 20},
                                    {4, 14, 8, 84},   {5, 30, 12, 340},  {5, 31, 32, 4436}};
    int r = 0;
    while (r < 5 && mag >= ranges[r + 1].low) ++r;
    const Range& R = ranges[r];
    for (int i = R.prefixBits - 1; i >= 0; --i) bit(proc, prev, (R.prefix >> i) & 1);
    uint64_t off = mag - R.low;
    for (int i = R.bits - 1; i >= 0; --i) bit(proc, prev, int((off >> i) & 1));
  }
  MqEncoder& mq_;
  uint32_t len_;
  std::vector<Bytes> ctx_;
};

struct GenericOptions {
  int templateId = 0;
  bool tpgdon = false;
  int8_t atx[4] = {3, -3, 2, -2};
  int8_t aty[4] = {-1, -1, -2, -2};
};

inline void nominalAt(GenericOptions& o) {
  static const int8_t x[4][4] = {{3, -3, 2, -2}, {3, 0, 0, 0}, {2, 0, 0, 0}, {2, 0, 0, 0}};
  for (int i = 0; i < 4; ++i) {
    o.atx[i] = x[o.templateId][i];
    o.aty[i] = i == 0 ? -1 : o.templateId == 0 ? int8_t(i == 1 ? -1 : -2) : int8_t(0);
  }
}

// Context of a generic-region pixel, T.88 6.2.5.3 with this numbering.
inline uint32_t genericContext(const Image& im, const GenericOptions& o, int64_t x, int64_t y) {
  auto p = [&](int64_t dx, int64_t dy) { return uint32_t(im.at(x + dx, y + dy)); };
  auto at = [&](int i) {
    int64_t ax = x + o.atx[i], ay = y + o.aty[i];
    if (o.aty[i] == 0 && o.atx[i] >= 0) return 0u;
    if (o.aty[i] > 0) return 0u;
    return uint32_t(im.at(ax, ay));
  };
  switch (o.templateId) {
    case 0:
      return p(-1, 0) | p(-2, 0) << 1 | p(-3, 0) << 2 | p(-4, 0) << 3 | at(0) << 4 | p(2, -1) << 5 |
             p(1, -1) << 6 | p(0, -1) << 7 | p(-1, -1) << 8 | p(-2, -1) << 9 | at(1) << 10 | at(2) << 11 |
             p(1, -2) << 12 | p(0, -2) << 13 | p(-1, -2) << 14 | at(3) << 15;
    case 1:
      return p(-1, 0) | p(-2, 0) << 1 | p(-3, 0) << 2 | at(0) << 3 | p(2, -1) << 4 | p(1, -1) << 5 |
             p(0, -1) << 6 | p(-1, -1) << 7 | p(-2, -1) << 8 | p(2, -2) << 9 | p(1, -2) << 10 | p(0, -2) << 11 |
             p(-1, -2) << 12;
    case 2:
      return p(-1, 0) | p(-2, 0) << 1 | at(0) << 2 | p(1, -1) << 3 | p(0, -1) << 4 | p(-1, -1) << 5 |
             p(-2, -1) << 6 | p(1, -2) << 7 | p(0, -2) << 8 | p(-1, -2) << 9;
    default:
      return p(-1, 0) | p(-2, 0) << 1 | p(-3, 0) << 2 | p(-4, 0) << 3 | at(0) << 4 | p(1, -1) << 5 |
             p(0, -1) << 6 | p(-1, -1) << 7 | p(-2, -1) << 8 | p(-3, -1) << 9;
  }
}

inline void encodeGeneric(MqEncoder& mq, const Image& im, const GenericOptions& o) {
  static const uint32_t sltp[4] = {0x9B25, 0x0795, 0x00E5, 0x0195};
  int ltp = 0;
  for (uint32_t y = 0; y < im.height; ++y) {
    if (o.tpgdon) {
      bool same = true;
      for (uint32_t x = 0; x < im.width && same; ++x) same = im.at(x, y) == im.at(x, int64_t(y) - 1);
      mq.encode(sltp[o.templateId], int(same) ^ ltp);
      ltp = same;
      if (same) continue;
    }
    for (uint32_t x = 0; x < im.width; ++x) mq.encode(genericContext(im, o, x, y), im.at(x, y));
  }
}

// Refinement context in the decoder's numbering (template 1 with holes).
struct RefineOptions {
  int templateId = 0;
  int8_t at1x = -1, at1y = -1, at2x = -1, at2y = -1;
  bool tpgron = false;
};

inline uint32_t refineContext(const Image& im, const Image& ref, const RefineOptions& o, int64_t x, int64_t y,
                              int64_t dx, int64_t dy) {
  auto p = [&](int64_t a, int64_t b) { return uint32_t(im.at(x + a, y + b)); };
  auto r = [&](int64_t a, int64_t b) { return uint32_t(ref.at(x - dx + a, y - dy + b)); };
  uint32_t cx = p(-1, 0) | p(1, -1) << 1 | p(0, -1) << 2;
  if (o.templateId == 0) {
    int64_t ax = x + o.at1x, ay = y + o.at1y;
    uint32_t v = (ay > y || (ay == y && ax >= x)) ? 0 : uint32_t(im.at(ax, ay));
    cx |= v << 3 | r(1, 1) << 4 | r(0, 1) << 5 | r(-1, 1) << 6 | r(1, 0) << 7 | r(0, 0) << 8 | r(-1, 0) << 9 |
          r(1, -1) << 10 | r(0, -1) << 11 | r(o.at2x, o.at2y) << 12;
  } else {
    cx |= p(-1, -1) << 3 | r(1, 1) << 4 | r(0, 1) << 5 | r(1, 0) << 7 | r(0, 0) << 8 | r(-1, 0) << 9 |
          r(0, -1) << 11;
  }
  return cx;
}

inline void encodeRefinement(MqEncoder& mq, const Image& im, const Image& ref, const RefineOptions& o, int64_t dx,
                             int64_t dy) {
  int ltp = 0;
  const uint32_t sltp = o.templateId == 0 ? 0x0100 : 0x0080;
  for (uint32_t y = 0; y < im.height; ++y) {
    if (o.tpgron) {
      // A row is typical when every pixel whose 3x3 reference neighbourhood
      // is uniform equals that colour.
      bool typical = true;
      for (uint32_t x = 0; x < im.width && typical; ++x) {
        int sum = 0;
        for (int j = -1; j <= 1; ++j)
          for (int i = -1; i <= 1; ++i) sum += ref.at(int64_t(x) - dx + i, int64_t(y) - dy + j);
        if ((sum == 0 && im.at(x, y) != 0) || (sum == 9 && im.at(x, y) != 1)) typical = false;
      }
      mq.encode(sltp, int(typical) ^ ltp);
      ltp = typical;
    }
    for (uint32_t x = 0; x < im.width; ++x) {
      if (ltp) {
        int sum = 0;
        for (int j = -1; j <= 1; ++j)
          for (int i = -1; i <= 1; ++i) sum += ref.at(int64_t(x) - dx + i, int64_t(y) - dy + j);
        if (sum == 0 || sum == 9) continue;
      }
      mq.encode(refineContext(im, ref, o, x, y, dx, dy), im.at(x, y));
    }
  }
}

// Segment assembly.
inline void put32(Bytes& b, uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
}
inline void put16(Bytes& b, uint16_t v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}

inline Bytes segment(uint32_t number, uint8_t type, const std::vector<uint32_t>& refs, uint32_t page,
                     const Bytes& data) {
  Bytes h;
  put32(h, number);
  h.push_back(type);
  h.push_back(uint8_t(refs.size() << 5));
  for (uint32_t r : refs) {
    if (number <= 256) {
      h.push_back(uint8_t(r));
    } else if (number <= 65536) {
      put16(h, uint16_t(r));
    } else {
      put32(h, r);
    }
  }
  h.push_back(uint8_t(page));
  put32(h, uint32_t(data.size()));
  h.insert(h.end(), data.begin(), data.end());
  return h;
}

inline Bytes pageInfoData(uint32_t w, uint32_t h, uint8_t flags = 0) {
  Bytes d;
  put32(d, w);
  put32(d, h);
  put32(d, 0);
  put32(d, 0);
  d.push_back(flags);
  put16(d, 0);
  return d;
}

inline Bytes regionInfo(uint32_t w, uint32_t h, uint32_t x, uint32_t y, uint8_t op) {
  Bytes d;
  put32(d, w);
  put32(d, h);
  put32(d, x);
  put32(d, y);
  d.push_back(op);
  return d;
}

// Data of a generic region segment (arithmetic).
inline Bytes genericRegionData(const Image& im, uint32_t x, uint32_t y, uint8_t op, const GenericOptions& o) {
  Bytes d = regionInfo(im.width, im.height, x, y, op);
  d.push_back(uint8_t((o.templateId << 1) | (o.tpgdon ? 8 : 0)));
  int n = o.templateId == 0 ? 4 : 1;
  for (int i = 0; i < n; ++i) {
    d.push_back(uint8_t(o.atx[i]));
    d.push_back(uint8_t(o.aty[i]));
  }
  MqEncoder mq;
  encodeGeneric(mq, im, o);
  Bytes coded = mq.finish();
  d.insert(d.end(), coded.begin(), coded.end());
  return d;
}

// A symbol dictionary (arithmetic, generic-coded symbols, one height class
// per distinct height in the order given, all symbols exported) and a text
// region placing instances (symbol index, x of the left edge, y of the top
// edge); instances are grouped into strips by their y.
struct Instance {
  uint32_t id;
  int32_t x, y;
};

inline uint32_t codeLength(uint64_t n) {
  uint32_t l = 0;
  while ((uint64_t(1) << l) < n) ++l;
  return l;
}

// numInputs: symbols of the referred dictionaries, not re-exported.
inline Bytes symbolDictionaryData(const std::vector<Image>& syms, int templateId = 0, uint32_t numInputs = 0) {
  Bytes d;
  put16(d, uint16_t(templateId << 10));
  GenericOptions o;
  o.templateId = templateId;
  nominalAt(o);
  int n = templateId == 0 ? 4 : 1;
  for (int i = 0; i < n; ++i) {
    d.push_back(uint8_t(o.atx[i]));
    d.push_back(uint8_t(o.aty[i]));
  }
  put32(d, uint32_t(syms.size()));
  put32(d, uint32_t(syms.size()));
  MqEncoder mq;
  IntEncoder ie(mq, codeLength(syms.size() + numInputs));
  // Symbols must come in height classes of increasing order of appearance:
  // callers give them sorted by height.
  int64_t hc = 0;
  size_t i = 0;
  while (i < syms.size()) {
    uint32_t h = syms[i].height;
    ie.value(0, int64_t(h) - hc);
    hc = h;
    int64_t w = 0;
    while (i < syms.size() && syms[i].height == h) {
      ie.value(3, int64_t(syms[i].width) - w);
      w = syms[i].width;
      encodeGeneric(mq, syms[i], o);
      ++i;
    }
    ie.oob(3);
  }
  // Export the new symbols only: a run of the inputs not exported, then all
  // new ones exported.
  ie.value(4, int64_t(numInputs));
  ie.value(4, int64_t(syms.size()));
  Bytes coded = mq.finish();
  d.insert(d.end(), coded.begin(), coded.end());
  return d;
}

inline Bytes textRegionData(uint32_t w, uint32_t h, const std::vector<Image>& syms, std::vector<Instance> inst,
                            uint8_t op = 0) {
  Bytes d = regionInfo(w, h, 0, 0, op);
  // SBHUFF 0, SBREFINE 0, LOGSBSTRIPS 0, REFCORNER TOPLEFT, SBCOMBOP OR.
  put16(d, uint16_t(1 << 4));
  put32(d, uint32_t(inst.size()));
  MqEncoder mq;
  IntEncoder ie(mq, codeLength(syms.size()));
  // Strips of height 1 (SBSTRIPS 1): T is the top row, instances of one
  // strip are in increasing x.
  std::stable_sort(inst.begin(), inst.end(), [](const Instance& a, const Instance& b) {
    return a.y != b.y ? a.y < b.y : a.x < b.x;
  });
  int64_t stript = 0, firsts = 0;
  ie.value(2, 0);  // initial STRIPT = 0
  size_t i = 0;
  while (i < inst.size()) {
    int64_t t = inst[i].y;
    ie.value(2, t - stript);
    stript = t;
    ie.value(5, inst[i].x - firsts);
    firsts = inst[i].x;
    int64_t curs = inst[i].x;
    bool first = true;
    while (i < inst.size() && inst[i].y == t) {
      if (!first) ie.value(1, inst[i].x - curs);
      first = false;
      ie.id(inst[i].id);
      curs = inst[i].x + int64_t(syms[inst[i].id].width) - 1;
      ++i;
    }
    ie.oob(1);
  }
  Bytes coded = mq.finish();
  d.insert(d.end(), coded.begin(), coded.end());
  return d;
}

}  // namespace jbig2enc

