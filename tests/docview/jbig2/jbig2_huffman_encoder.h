// Huffman-coded symbol dictionaries and text regions for tests: a bit writer
// and the standard tables the streams use, typed in from T.88 Annex B apart
// from the decoder's own copy.
#pragma once

#include <cstdint>
#include <vector>

#include "jbig2_encoder.h"

namespace jbig2enc {

class BitWriter {
 public:
  void bits(uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) bit(int((v >> i) & 1));
  }
  void bit(int b) {
    if (used_ == 0) out.push_back(0);
    if (b) out.back() |= uint8_t(0x80 >> used_);
    used_ = (used_ + 1) % 8;
  }
  void align() { used_ = 0; }
  void bytes(const Bytes& b) {
    align();
    out.insert(out.end(), b.begin(), b.end());
  }
  Bytes out;

 private:
  int used_ = 0;
};

struct HLine {
  int prefLen;
  int rangeLen;
  int64_t low;
  int kind;  // 0 normal, 1 lower range, 2 upper range, 3 out of band
};

class HTable {
 public:
  explicit HTable(std::vector<HLine> lines) : lines_(std::move(lines)), codes_(lines_.size()) {
    int maxLen = 0;
    for (auto& l : lines_) maxLen = std::max(maxLen, l.prefLen);
    std::vector<int> count(size_t(maxLen) + 1, 0);
    for (auto& l : lines_) ++count[size_t(l.prefLen)];
    count[0] = 0;
    uint32_t first = 0;
    for (int len = 1; len <= maxLen; ++len) {
      first = (first + uint32_t(count[size_t(len) - 1])) * 2;
      uint32_t c = first;
      for (size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].prefLen == len) codes_[i] = c++;
    }
  }
  void put(BitWriter& w, int64_t v) const {
    for (size_t i = 0; i < lines_.size(); ++i) {
      const HLine& l = lines_[i];
      if (l.kind == 0 && v >= l.low && v < l.low + (int64_t(1) << l.rangeLen)) {
        w.bits(codes_[i], l.prefLen);
        w.bits(uint64_t(v - l.low), l.rangeLen);
        return;
      }
    }
    for (size_t i = 0; i < lines_.size(); ++i) {
      const HLine& l = lines_[i];
      if ((l.kind == 1 && v <= l.low) || (l.kind == 2 && v >= l.low)) {
        w.bits(codes_[i], l.prefLen);
        w.bits(uint64_t(l.kind == 1 ? l.low - v : v - l.low), 32);
        return;
      }
    }
  }
  void oob(BitWriter& w) const {
    for (size_t i = 0; i < lines_.size(); ++i)
      if (lines_[i].kind == 3) w.bits(codes_[i], lines_[i].prefLen);
  }

 private:
  std::vector<HLine> lines_;
  std::vector<uint32_t> codes_;
};

inline const HTable& tableB1() {
  static const HTable t({{1, 4, 0, 0}, {2, 8, 16, 0}, {3, 16, 272, 0}, {3, 32, 65808, 2}});
  return t;
}
inline const HTable& tableB2() {
  static const HTable t({{1, 0, 0, 0}, {2, 0, 1, 0}, {3, 0, 2, 0}, {4, 3, 3, 0}, {5, 6, 11, 0}, {6, 32, 75, 2},
                         {6, 0, 0, 3}});
  return t;
}
inline const HTable& tableB4() {
  static const HTable t({{1, 0, 1, 0}, {2, 0, 2, 0}, {3, 0, 3, 0}, {4, 3, 4, 0}, {5, 6, 12, 0}, {5, 32, 76, 2}});
  return t;
}
inline const HTable& tableB6() {
  static const HTable t({{5, 10, -2048, 0}, {4, 9, -1024, 0}, {4, 8, -512, 0}, {4, 7, -256, 0}, {5, 6, -128, 0},
                         {5, 5, -64, 0},    {4, 5, -32, 0},   {2, 7, 0, 0},    {3, 7, 128, 0},  {3, 8, 256, 0},
                         {4, 9, 512, 0},    {4, 10, 1024, 0}, {6, 32, -2049, 1}, {6, 32, 2048, 2}});
  return t;
}
inline const HTable& tableB8() {
  static const HTable t({{8, 3, -15, 0}, {9, 1, -7, 0},  {8, 1, -5, 0},   {9, 0, -3, 0},    {7, 0, -2, 0},
                         {4, 0, -1, 0},  {2, 1, 0, 0},   {5, 0, 2, 0},    {6, 0, 3, 0},     {3, 4, 4, 0},
                         {6, 1, 20, 0},  {4, 4, 22, 0},  {4, 5, 38, 0},   {5, 6, 70, 0},    {5, 7, 134, 0},
                         {6, 7, 262, 0}, {7, 8, 390, 0}, {6, 10, 646, 0}, {9, 32, -16, 1},  {9, 32, 1670, 2},
                         {2, 0, 0, 3}});
  return t;
}
inline const HTable& tableB11() {
  static const HTable t({{1, 0, 1, 0},  {2, 1, 2, 0},  {4, 0, 4, 0},  {4, 1, 5, 0},  {5, 1, 7, 0},
                         {5, 2, 9, 0},  {6, 2, 13, 0}, {7, 2, 17, 0}, {7, 3, 21, 0}, {7, 4, 29, 0},
                         {7, 5, 45, 0}, {7, 6, 77, 0}, {7, 32, 141, 2}});
  return t;
}
inline const HTable& tableB15() {
  static const HTable t({{7, 4, -24, 0}, {6, 2, -8, 0}, {5, 1, -4, 0}, {4, 0, -2, 0},    {3, 0, -1, 0},
                         {1, 0, 0, 0},   {3, 0, 1, 0},  {4, 0, 2, 0},  {5, 1, 3, 0},     {6, 2, 5, 0},
                         {7, 4, 9, 0},   {7, 32, -25, 1}, {7, 32, 25, 2}});
  return t;
}

// A Huffman symbol dictionary with uncompressed collective bitmaps (tables
// B.4, B.2, B.1), exporting all its symbols; syms sorted by height, then
// width.
inline Bytes huffmanSymbolDictionaryData(const std::vector<Image>& syms) {
  Bytes d;
  put16(d, 1);  // SDHUFF
  put32(d, uint32_t(syms.size()));
  put32(d, uint32_t(syms.size()));
  BitWriter w;
  size_t i = 0;
  int64_t hc = 0;
  while (i < syms.size()) {
    uint32_t h = syms[i].height;
    tableB4().put(w, int64_t(h) - hc);
    hc = h;
    size_t first = i;
    int64_t width = 0;
    uint32_t total = 0;
    while (i < syms.size() && syms[i].height == h) {
      tableB2().put(w, int64_t(syms[i].width) - width);
      width = syms[i].width;
      total += syms[i].width;
      ++i;
    }
    tableB2().oob(w);
    tableB1().put(w, 0);  // BMSIZE 0: the collective bitmap follows as is
    w.align();
    const uint32_t bpr = (total + 7) / 8;
    for (uint32_t y = 0; y < h; ++y) {
      Bytes row(bpr, 0);
      uint32_t x = 0;
      for (size_t k = first; k < i; ++k)
        for (uint32_t xx = 0; xx < syms[k].width; ++xx, ++x)
          if (syms[k].at(xx, y)) row[x / 8] |= uint8_t(0x80 >> (x % 8));
      w.bytes(row);
    }
  }
  tableB1().put(w, 0);
  tableB1().put(w, int64_t(syms.size()));
  w.align();
  d.insert(d.end(), w.out.begin(), w.out.end());
  return d;
}

// An instance of a Huffman text region: refined instances give the bitmap
// that replaces the symbol and the refinement deltas.
struct HInstance {
  uint32_t id;
  int32_t x, y;
  bool refine = false;
  Image target;
  int32_t rdx = 0, rdy = 0;
};

// A Huffman text region (tables B.6, B.8, B.11, B.15, B.1), SBREFINE with
// refinement template 1, one strip row per distinct y, TOPLEFT corner.
inline Bytes huffmanTextRegionData(uint32_t w, uint32_t h, const std::vector<Image>& syms,
                                   std::vector<HInstance> inst) {
  Bytes d = regionInfo(w, h, 0, 0, 0);
  // SBHUFF, SBREFINE, REFCORNER TOPLEFT, SBRTEMPLATE 1.
  put16(d, uint16_t(1 | 2 | (1 << 4) | (1 << 15)));
  // Huffman flags: FS B.6, DS B.8, DT B.11, RDW..RDY B.15, RSIZE B.1.
  put16(d, uint16_t((1 << 6) | (1 << 8) | (1 << 10) | (1 << 12)));
  put32(d, uint32_t(inst.size()));
  BitWriter bw;
  // Symbol ID code lengths: run codes 0..31 of 5 bits each, every symbol
  // the same length.
  uint32_t len = std::max<uint32_t>(1, codeLength(syms.size()));
  for (int i = 0; i < 35; ++i) bw.bits(i < 32 ? 5 : 0, 4);
  for (size_t i = 0; i < syms.size(); ++i) bw.bits(len, 5);
  bw.align();
  std::stable_sort(inst.begin(), inst.end(), [](const HInstance& a, const HInstance& b) {
    return a.y != b.y ? a.y < b.y : a.x < b.x;
  });
  // Refinements share their contexts across the region; each has its own
  // code stream.
  MqEncoder mq;
  tableB11().put(bw, 1);  // STRIPT = -1
  int64_t stript = -1, firsts = 0;
  size_t i = 0;
  while (i < inst.size()) {
    int64_t t = inst[i].y;
    tableB11().put(bw, t - stript);
    stript = t;
    tableB6().put(bw, inst[i].x - firsts);
    firsts = inst[i].x;
    int64_t curs = 0;
    bool first = true;
    while (i < inst.size() && inst[i].y == t) {
      const HInstance& in = inst[i];
      if (!first) tableB8().put(bw, in.x - curs);
      first = false;
      bw.bits(in.id, int(len));
      bw.bit(in.refine ? 1 : 0);
      uint32_t width = syms[in.id].width;
      if (in.refine) {
        const Image& ref = syms[in.id];
        int32_t rdw = int32_t(in.target.width) - int32_t(ref.width);
        int32_t rdh = int32_t(in.target.height) - int32_t(ref.height);
        tableB15().put(bw, rdw);
        tableB15().put(bw, rdh);
        tableB15().put(bw, in.rdx);
        tableB15().put(bw, in.rdy);
        auto floorHalf = [](int32_t v) { return v >= 0 ? v / 2 : -((1 - v) / 2); };
        RefineOptions ro;
        ro.templateId = 1;
        mq.restart();
        encodeRefinement(mq, in.target, ref, ro, floorHalf(rdw) + in.rdx, floorHalf(rdh) + in.rdy);
        Bytes coded = mq.finish();
        tableB1().put(bw, int64_t(coded.size()));
        bw.bytes(coded);
        width = in.target.width;
      }
      curs = in.x + int64_t(width) - 1;
      ++i;
    }
    tableB8().oob(bw);
  }
  bw.align();
  d.insert(d.end(), bw.out.begin(), bw.out.end());
  return d;
}

}  // namespace jbig2enc
