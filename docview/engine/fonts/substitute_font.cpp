#include "engine/fonts/substitute_font.h"

#include <cmath>
#include <cstring>

#include "engine/fonts/cff_tables.h"
#include "engine/runtime/error.h"

namespace lumora {
namespace fonts {

namespace {

struct Bilinear {
  double c0, c1, c2, c3;
  explicit Bilinear(const double v[4]) : c0(v[0]), c1(v[1] - v[0]), c2(v[2] - v[0]), c3(v[0] - v[1] - v[2] + v[3]) {}
  double at(double u, double v) const { return c0 + c1 * u + c2 * v + c3 * u * v; }
};

bool inUnit(double t) { return t >= -1e-9 && t <= 1 + 1e-9; }

void setWeights(Fixed w[4], double u, double v) {
  const double b[4] = {(1 - u) * (1 - v), u * (1 - v), (1 - u) * v, u * v};
  for (int i = 0; i < 4; ++i) w[i] = static_cast<Fixed>(std::lround(b[i] * 65536.0));
}

const char* const* fixedNameTable() {
  static const char* names[256];
  static bool ready = false;
  if (!ready) {
    for (int i = 0; i < 256; ++i) names[i] = i < 229 ? kCFFStandardStrings[i] : i == 229 ? "Euro" : ".notdef";
    ready = true;
  }
  return names;
}

int32_t sidOf(const char* name) {
  for (int32_t i = 0; i < 229; ++i)
    if (std::strcmp(kCFFStandardStrings[i], name) == 0) return i;
  return -1;
}

const int32_t* partnerTable() {
  static int32_t table[kSubstituteGlyphs];
  static bool ready = false;
  if (ready) return table;
  for (int32_t g = 0; g < kSubstituteGlyphs; ++g) {
    table[g] = g;
    if (g >= 229) continue;
    const char* n = kCFFStandardStrings[g];
    if (n[0] < 'a' || n[0] > 'z' || std::strcmp(n, "germandbls") == 0 || std::strcmp(n, "dotlessi") == 0)
      continue;
    char cap[32];
    if (std::strcmp(n, "ae") == 0 || std::strcmp(n, "oe") == 0) {
      cap[0] = static_cast<char>(n[0] - 32);
      cap[1] = static_cast<char>(n[1] - 32);
      cap[2] = 0;
    } else {
      std::strncpy(cap, n, sizeof(cap) - 1);
      cap[sizeof(cap) - 1] = 0;
      cap[0] = static_cast<char>(cap[0] - 32);
    }
    // Single-letter names and names of a letter with an accent or stroke.
    bool letter = n[1] == 0 || sidOf(cap) >= 0;
    int32_t s = sidOf(cap);
    if (letter && s >= 0) table[g] = s;
  }
  ready = true;
  return table;
}

}  // namespace

int solveMasterWeights(Fixed weights[4], double stemV, const double stems[4], double width,
                       const double advances[4], const int16_t* /*limits*/) {
  Bilinear s(stems), a(advances);
  // Exact: S(u, v) = stemV and A(u, v) = width, eliminating u.
  double sa = stemV - s.c0, wa = width - a.c0;
  double qa = -s.c2 * a.c3 + a.c2 * s.c3;
  double qb = sa * a.c3 - s.c2 * a.c1 - wa * s.c3 + a.c2 * s.c1;
  double qc = sa * a.c1 - wa * s.c1;
  double roots[2];
  int n = 0;
  if (std::fabs(qa) < 1e-12) {
    if (std::fabs(qb) > 1e-12) roots[n++] = -qc / qb;
  } else {
    double d = qb * qb - 4 * qa * qc;
    if (d > 0) {
      double r = std::sqrt(d);
      roots[n++] = (-qb + r) / (2 * qa);  // the second root is tried first
      roots[n++] = (-qb - r) / (2 * qa);
    } else if (d == 0) {
      roots[n++] = -qb / (2 * qa);
    }
  }
  for (int i = 0; i < n; ++i) {
    double v = roots[i];
    double den = a.c1 + a.c3 * v;
    if (std::fabs(den) < 1e-12) continue;
    double u = (width - a.c0 - a.c2 * v) / den;
    if (inUnit(u) && inUnit(v)) {
      setWeights(weights, u < 0 ? 0 : u > 1 ? 1 : u, v < 0 ? 0 : v > 1 ? 1 : v);
      return 0;
    }
  }
  // The stem exactly, on a side of the design square, nearest the width.
  double bestU = -1, bestV = -1, bestCost = 1e300;
  auto consider = [&](double u, double v) {
    if (!inUnit(u) || !inUnit(v)) return;
    double cost = 5 * std::fabs(a.at(u, v) - width);
    if (cost < bestCost) bestCost = cost, bestU = u, bestV = v;
  };
  if (std::fabs(s.c2) > 1e-12) consider(0, sa / s.c2);
  if (std::fabs(s.c2 + s.c3) > 1e-12) consider(1, (sa - s.c1) / (s.c2 + s.c3));
  if (std::fabs(s.c1) > 1e-12) consider(sa / s.c1, 0);
  if (std::fabs(s.c1 + s.c3) > 1e-12) consider((sa - s.c2) / (s.c1 + s.c3), 1);
  if (bestU < 0) {
    const double corners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (const auto& c : corners) {
      double cost = 5 * std::fabs(s.at(c[0], c[1]) - stemV) + std::fabs(a.at(c[0], c[1]) - width);
      if (cost < bestCost) bestCost = cost, bestU = c[0], bestV = c[1];
    }
  }
  bestU = bestU < 0 ? 0 : bestU > 1 ? 1 : bestU;
  bestV = bestV < 0 ? 0 : bestV > 1 ? 1 : bestV;
  setWeights(weights, bestU, bestV);
  return a.at(bestU, bestV) < width ? 2 : 1;
}

namespace {

dataio::RandomAccessSourceRef substituteSource(AppContext* context, bool serif) {
  const uint8_t* data = serif ? kSubstituteSerifData : kSubstituteSansData;
  uint32_t size = serif ? kSubstituteSerifSize : kSubstituteSansSize;
  return dataio::makeCounted<dataio::BorrowedMemorySource>(&context->heap, &context->heap, data, size);
}

int16_t clampValue(int v, int lo, int hi) { return static_cast<int16_t>(v < lo ? lo : v > hi ? hi : v); }

}  // namespace

SubstituteFontProgram::SubstituteFontProgram(AppContext* context, SubstituteDescriptor* d)
    : CFFFont(context, substituteSource(context, (d->flags & SubstituteDescriptor::kSerif) != 0)) {
  bool serif = (d->flags & SubstituteDescriptor::kSerif) != 0;
  metrics = serif ? &kSubstituteSerifMetrics : &kSubstituteSansMetrics;
  desc = *d;
  desc.stemV = desc.stemV == 0 ? metrics->defaultStem : static_cast<uint16_t>(clampValue(desc.stemV, 20, 300));
  desc.capHeight = serif ? 662 : 718;
  d->capHeight = desc.capHeight;
  int xMax = serif ? 480 : 532;
  desc.xHeight = desc.xHeight == 0 ? static_cast<uint16_t>(xMax)
                                   : static_cast<uint16_t>(clampValue(desc.xHeight, 300, xMax));
  desc.italicAngle = clampValue(desc.italicAngle, -45, 45);
  int a = desc.italicAngle < 0 ? -desc.italicAngle : desc.italicAngle;
  Fixed t = a == 45 ? kFixedOne : static_cast<Fixed>(std::floor(std::tan(a * M_PI / 180.0) * 65536.0));
  slant = desc.italicAngle >= 0 ? -t : t;
  Fixed capScale = fixedDivide(static_cast<Fixed>(desc.capHeight) << 16, static_cast<Fixed>(metrics->capHeight) << 16);
  Fixed lowerScale;
  if (desc.flags & SubstituteDescriptor::kSmallCaps) {
    lowerScale = fixedDivide(static_cast<Fixed>(desc.xHeight) << 16, static_cast<Fixed>(metrics->capHeight) << 16);
  } else if (desc.flags & SubstituteDescriptor::kAllCaps) {
    lowerScale = capScale;
  } else {
    lowerScale = fixedDivide(static_cast<Fixed>(desc.xHeight) << 16, static_cast<Fixed>(metrics->xHeight) << 16);
  }
  scales[0] = lowerScale > kFixedOne ? kFixedOne : lowerScale;
  scales[1] = capScale > kFixedOne ? kFixedOne : capScale;
  // Widen the box for the widest width and the slant.
  uint16_t widest = 0;
  for (uint16_t w : desc.widths)
    if (w > widest) widest = w;
  Fixed wx = fixedMul(static_cast<Fixed>(widest) << 16, 65);
  if (wx > bbox_.x1 && bbox_.x1 > 0) {
    Fixed ratio = fixedDivide(wx, bbox_.x1);
    bbox_.x0 = fixedMul(bbox_.x0, ratio);
    bbox_.x1 = wx;
  }
  if (slant > 0) {
    bbox_.x1 += fixedMul(bbox_.y1, slant);
    bbox_.x0 += fixedMul(bbox_.y0, slant);
  } else if (slant < 0) {
    bbox_.x1 += fixedMul(bbox_.y0, slant);
    bbox_.x0 += fixedMul(bbox_.y1, slant);
  }
}

int32_t SubstituteFontProgram::capitalPartner(int32_t g) {
  if (g < 0 || g >= kSubstituteGlyphs) return g;
  return partnerTable()[g];
}

int32_t SubstituteFontProgram::drawnGlyph(int32_t g) const {
  bool caps = (desc.flags & (SubstituteDescriptor::kAllCaps | SubstituteDescriptor::kSmallCaps)) != 0;
  return caps ? capitalPartner(g) : g;
}

bool SubstituteFontProgram::prepare(int32_t g, Matrix* gm, Fixed w[4], Fixed* offset, int* result) const {
  if (g < 0 || g >= kSubstituteGlyphs || desc.widths[g] == 0) return false;
  int32_t drawn = drawnGlyph(g);
  Fixed xs = scales[capitalPartner(g) == g ? 1 : 0];
  double scale = xs / 65536.0;
  double stems[4], adv[4];
  for (int i = 0; i < 4; ++i) {
    stems[i] = metrics->masterStems[i] * scale;
    adv[i] = metrics->advances[drawn][i] * scale;
  }
  *result = solveMasterWeights(w, desc.stemV, stems, desc.widths[g], adv, metrics->limits);
  int64_t sum = 0;
  for (int i = 0; i < 4; ++i)
    sum += static_cast<int64_t>(w[i]) * static_cast<int64_t>(std::lround(adv[i] * 65536.0)) >> 16;
  Fixed interpolated = static_cast<Fixed>(sum);
  *gm = Matrix{xs, 0, fixedMul(xs, slant), xs, 0, 0};
  *offset = 0;
  if (*result == 1) {
    gm->a = fixedDivide(fixedMul(xs, static_cast<Fixed>(desc.widths[g]) << 16), interpolated);
  } else if (*result == 2) {
    *offset = static_cast<Fixed>(((static_cast<int64_t>(desc.widths[g]) << 16) - interpolated) / 2);
  }
  return true;
}

Fixed SubstituteFontProgram::drawnAdvance(int32_t g, int* result) const {
  Matrix gm;
  Fixed w[4], off;
  if (!prepare(g, &gm, w, &off, result)) return 0;
  int32_t drawn = drawnGlyph(g);
  int64_t sum = 0;
  for (int i = 0; i < 4; ++i) sum += static_cast<int64_t>(w[i]) * metrics->advances[drawn][i];
  // The blended master advance under the glyph's x scale; a centred glyph
  // occupies its interpolated advance plus both margins.
  double adv = static_cast<double>(sum) / 65536.0 * (gm.a / 65536.0);
  if (*result == 2) adv += 2 * off / 65536.0;
  return static_cast<Fixed>(std::lround(adv * 65536.0));
}

void SubstituteFontProgram::buildGlyphOutline(GlyphPath* path, Matrix* orientation, uint32_t glyph,
                                              const Matrix& matrix) {
  Matrix gm;
  Fixed off;
  int result;
  *orientation = Matrix::identity();
  if (!prepare(static_cast<int32_t>(glyph), &gm, glyphWeights_, &off, &result)) return;
  weights = glyphWeights_;
  horizontalOffset = off;
  Matrix m;
  Matrix::concat(&m, gm, matrix);
  CFFFont::buildGlyphOutline(path, orientation, static_cast<uint32_t>(drawnGlyph(static_cast<int32_t>(glyph))), m);
}

const char* const* SubstituteFontProgram::glyphNames(MemoryContext*) { return fixedNameTable(); }

const char* const* SubstituteFontProgram::builtInEncoding(MemoryContext* arena) {
  const char** enc = static_cast<const char**>(arena->allocate(256 * sizeof(char*)));
  for (int c = 0; c < 256; ++c) {
    uint16_t sid = kStandardEncodingSids[c];
    enc[c] = sid != 0 ? kCFFStandardStrings[sid] : nullptr;
  }
  return enc;
}

uint32_t SubstituteFontProgram::memoryCost() const {
  return 1104 + fontDicts.byteSize() + fdSelect.byteSize() + charsetBuffer.byteSize() +
         (source_ ? source_->memoryUsed() : 0);
}

}  // namespace fonts
}  // namespace lumora
