/*
 * Draws Latin glyphs by blending four master outlines so that stem and advance match a descriptor.
 * The masters sit at the corners of a (u, v) design square, over which stem and advance vary
 * bilinearly, and solveMasterWeights looks for the point that meets both. The constructor
 * normalizes the descriptor and derives the scales, slant and bounding box. prepare then turns a
 * glyph into a matrix, weights and an offset; drawnAdvance and buildGlyphOutline both start from
 * it, so measured and drawn glyphs agree. Stems, advances and widths are in 1/1000 em, while
 * weights, scales and slant are 16.16.
 */
#include "engine/fonts/substitute_font.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "engine/fonts/cff_tables.h"
#include "engine/runtime/error.h"

namespace lumora {
namespace fonts {

namespace {

// Corner values v[0] to v[3] belong to (0, 0), (1, 0), (0, 1) and (1, 1), the order setWeights
// uses too. For {50, 150, 60, 180} the coefficients are 50, 100, 10 and 20, and at(1, 1) gives
// back 180.
struct Bilinear {
  double c0, c1, c2, c3;
  explicit Bilinear(const double v[4]) : c0(v[0]), c1(v[1] - v[0]), c2(v[2] - v[0]), c3(v[0] - v[1] - v[2] + v[3]) {}
  double at(double u, double v) const { return c0 + c1 * u + c2 * v + c3 * u * v; }
};

// The slack keeps a root that lies on an edge but misses it by floating-point rounding.
bool inUnit(double t) { return t >= -1e-9 && t <= 1 + 1e-9; }

// Roots of a t^2 + b t + c = 0 (linear when a is 0), the second root of the
// formula first when there are two; returns their number.
int solveQuadratic(double a, double b, double c, double roots[2]) {
  // Handled before the formula, which divides by 2a. With b negligible too, no root is reported,
  // even if c is 0 and any t would do.
  if (std::fabs(a) < 1e-12) {
    if (std::fabs(b) <= 1e-12) return 0;
    roots[0] = -c / b;
    return 1;
  }
  const double d = b * b - 4 * a * c;
  if (d > 0) {
    const double r = std::sqrt(d);
    roots[0] = (-b + r) / (2 * a);
    roots[1] = (-b - r) / (2 * a);
    return 2;
  }
  if (d == 0) {
    roots[0] = -b / (2 * a);
    return 1;
  }
  return 0;
}

// Bilinear corner weights in 16.16, in master order: u = 0.25, v = 0.5 gives 24576, 8192, 24576,
// 8192. They are rounded one by one, so the sum can miss 65536 by a unit or two.
void setWeights(Fixed w[4], double u, double v) {
  const double b[4] = {(1 - u) * (1 - v), u * (1 - v), (1 - u) * v, u * v};
  for (int i = 0; i < 4; ++i) w[i] = static_cast<Fixed>(std::lround(b[i] * 65536.0));
}

// Filled on the first call and shared afterwards. Entries 230 to 255 lie past the last glyph and
// read ".notdef", so a full 256-entry scan finds a name in every slot.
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

// Maps a glyph to its capital by capitalizing the name and looking it up: "eacute" finds "Eacute",
// while "comma" finds no "Comma" and stays itself. Euro, at 229, has no entry in the searched
// strings and also stays itself.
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
    // The ligatures need both letters raised, since the capital names are "AE" and "OE", not "Ae"
    // and "Oe".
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

// Substitutes the segment into the bilinear stem, which leaves a quadratic in t. With stems {50,
// 150, 60, 180}, stemV 100 and the side (0, 0)-(1, 0), qa is 0, qb 100 and qc -50, so t = 0.5 and
// the point is (0.5, 0). out needs room for two points.
int intersectDesignEdge(double out[][2], const double p0[2], const double p1[2], double stemV,
                        const double stems[4]) {
  Bilinear s(stems);
  double du = p1[0] - p0[0], dv = p1[1] - p0[1];
  // S(p0 + t (p1 - p0)) - stemV = qa t^2 + qb t + qc
  double qa = s.c3 * du * dv;
  double qb = s.c1 * du + s.c2 * dv + s.c3 * (p0[0] * dv + p0[1] * du);
  double qc = s.at(p0[0], p0[1]) - stemV;
  double roots[2];
  const int n = solveQuadratic(qa, qb, qc, roots);
  int count = 0;
  for (int i = 0; i < n; ++i) {
    double t = roots[i];
    if (!inUnit(t)) continue;
    out[count][0] = p0[0] + t * du;
    out[count][1] = p0[1] + t * dv;
    ++count;
  }
  return count;
}

namespace {

// The octagon a limit record allows around the unit design square: each value
// (1/64 of the design range) moves one vertex outwards, starting left of the
// (0, 0) corner and going round through (1, 0), (1, 1) and (0, 1).
void limitOctagon(double v[8][2], const int16_t* limits) {
  // Zero limits put the vertices in coinciding pairs on the corners of the unit square; a value of
  // 16 moves its vertex out by 0.25.
  const double l[8] = {limits[0] / 64.0, limits[1] / 64.0, limits[2] / 64.0, limits[3] / 64.0,
                       limits[4] / 64.0, limits[5] / 64.0, limits[6] / 64.0, limits[7] / 64.0};
  const double pts[8][2] = {{-l[0], 0}, {0, -l[1]}, {1, -l[2]},    {1 + l[3], 0},
                            {1 + l[4], 1}, {1, 1 + l[5]}, {0, 1 + l[6]}, {-l[7], 1}};
  std::memcpy(v, pts, sizeof(pts));
}

// Inside or on the polygon (even-odd crossings, with the edges themselves
// counted as inside).
bool insidePolygon(const double poly[][2], int n, double u, double v) {
  bool in = false;
  for (int i = 0, j = n - 1; i < n; j = i++) {
    double xi = poly[i][0], yi = poly[i][1], xj = poly[j][0], yj = poly[j][1];
    double cross = (xj - xi) * (v - yi) - (yj - yi) * (u - xi);
    double len = std::hypot(xj - xi, yj - yi);
    bool within = u >= std::fmin(xi, xj) - 1e-9 && u <= std::fmax(xi, xj) + 1e-9 &&
                  v >= std::fmin(yi, yj) - 1e-9 && v <= std::fmax(yi, yj) + 1e-9;
    // cross / len is the distance from the edge's line, hence the tolerance scaled by len. A
    // zero-length edge, which coinciding vertices produce, has cross 0 and accepts just its own
    // point.
    if (within && std::fabs(cross) <= 1e-9 * (len > 0 ? len : 1)) return true;
    // The first test is true only when the edge's ends lie on different sides of v, so yj - yi is
    // nonzero in the division, and a vertex shared by two edges isn't counted twice.
    if ((yi > v) != (yj > v) && u < (xj - xi) * (v - yi) / (yj - yi) + xi) in = !in;
  }
  return in;
}

}  // namespace

// Tries for an exact solution first. Failing that, it keeps the stem and gives up the width, and
// only when no border point has the stem does it settle for the cheapest corner. The result tells
// prepare how to make up the width.
int solveMasterWeights(Fixed weights[4], double stemV, const double stems[4], double width,
                       const double advances[4], const int16_t* limits) {
  Bilinear s(stems), a(advances);
  double octagon[8][2];
  if (limits != nullptr) limitOctagon(octagon, limits);
  auto accept = [&](double u, double v) {
    return limits != nullptr ? insidePolygon(octagon, 8, u, v) : inUnit(u) && inUnit(v);
  };
  // Without limits the design point stays in the unit square; rounding may
  // leave it a hair outside.
  auto finish = [&](double u, double v) {
    if (limits == nullptr) {
      u = u < 0 ? 0 : u > 1 ? 1 : u;
      v = v < 0 ? 0 : v > 1 ? 1 : v;
    }
    setWeights(weights, u, v);
    return std::pair<double, double>(u, v);
  };
  // Exact: S(u, v) = stemV and A(u, v) = width, eliminating u.
  double sa = stemV - s.c0, wa = width - a.c0;
  // Both equations solved for u, (sa - s.c2 v) / (s.c1 + s.c3 v) and (wa - a.c2 v) / (a.c1 + a.c3
  // v), are set equal and cross-multiplied, which leaves a quadratic in v.
  double qa = -s.c2 * a.c3 + a.c2 * s.c3;
  double qb = sa * a.c3 - s.c2 * a.c1 - wa * s.c3 + a.c2 * s.c1;
  double qc = sa * a.c1 - wa * s.c1;
  double roots[2];
  const int n = solveQuadratic(qa, qb, qc, roots);
  for (int i = 0; i < n; ++i) {
    double v = roots[i];
    double den = a.c1 + a.c3 * v;
    // At this v the advance doesn't depend on u, so the width equation can't yield a u and the
    // root is dropped.
    if (std::fabs(den) < 1e-12) continue;
    double u = (width - a.c0 - a.c2 * v) / den;
    if (accept(u, v)) {
      finish(u, v);
      return 0;
    }
  }
  double bestU = 0, bestV = 0, bestCost = 1e300;
  bool found = false;
  // A stem error counts five times a width error: missing the stem by 4 and the width by 10 costs
  // 30.
  auto cornerCost = [&](double u, double v) {
    return 5 * std::fabs(s.at(u, v) - stemV) + std::fabs(a.at(u, v) - width);
  };
  auto take = [&](double u, double v, double cost) {
    if (cost < bestCost) bestCost = cost, bestU = u, bestV = v, found = true;
  };
  if (limits != nullptr) {
    // The stem exactly on a side of the octagon, nearest the width.
    for (int i = 0; i < 8; ++i) {
      double pts[2][2];
      int m = intersectDesignEdge(pts, octagon[i], octagon[(i + 1) % 8], stemV, stems);
      for (int k = 0; k < m; ++k) take(pts[k][0], pts[k][1], cornerCost(pts[k][0], pts[k][1]));
    }
    if (!found)
      for (const auto& c : octagon) take(c[0], c[1], cornerCost(c[0], c[1]));
  } else {
    // The stem exactly on a side of the design square, nearest the width.
    auto consider = [&](double u, double v) {
      // Points that reach here have the exact stem, so only the width error ranks them; the factor
      // 5 doesn't change their order.
      if (inUnit(u) && inUnit(v)) take(u, v, 5 * std::fabs(a.at(u, v) - width));
    };
    // The four sides u = 0, u = 1, v = 0 and v = 1, each solved for its free coordinate. A side
    // along which the stem is constant is skipped, as the division would have no usable
    // denominator.
    if (std::fabs(s.c2) > 1e-12) consider(0, sa / s.c2);
    if (std::fabs(s.c2 + s.c3) > 1e-12) consider(1, (sa - s.c1) / (s.c2 + s.c3));
    if (std::fabs(s.c1) > 1e-12) consider(sa / s.c1, 0);
    if (std::fabs(s.c1 + s.c3) > 1e-12) consider((sa - s.c2) / (s.c1 + s.c3), 1);
    if (!found) {
      const double corners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
      for (const auto& c : corners) take(c[0], c[1], cornerCost(c[0], c[1]));
    }
  }
  // The advance is compared at the point finish returns, after clamping, because the weights were
  // made from that point.
  auto uv = finish(bestU, bestV);
  return a.at(uv.first, uv.second) < width ? 2 : 1;
}

namespace {

dataio::RandomAccessSourceRef substituteSource(AppContext* context, bool serif) {
  const uint8_t* data = serif ? kSubstituteSerifData : kSubstituteSansData;
  uint32_t size = serif ? kSubstituteSerifSize : kSubstituteSansSize;
  return dataio::makeCounted<dataio::BorrowedMemorySource>(&context->heap, &context->heap, data, size);
}

int16_t clampValue(int v, int lo, int hi) { return static_cast<int16_t>(v < lo ? lo : v > hi ? hi : v); }

}  // namespace

// The base class is built before desc is filled in, so its source is chosen from the caller's d.
// The body then works on a copy; only the cap height is written back to d.
SubstituteFontProgram::SubstituteFontProgram(AppContext* context, SubstituteDescriptor* d)
    : CFFFont(context, substituteSource(context, (d->flags & SubstituteDescriptor::kSerif) != 0)) {
  bool serif = (d->flags & SubstituteDescriptor::kSerif) != 0;
  metrics = serif ? &kSubstituteSerifMetrics : &kSubstituteSansMetrics;
  desc = *d;
  // A zero stem means not given and must be tested before clamping, which would turn it into 20.
  desc.stemV = desc.stemV == 0 ? metrics->defaultStem : static_cast<uint16_t>(clampValue(desc.stemV, 20, 300));
  desc.capHeight = serif ? 662 : 718;
  d->capHeight = desc.capHeight;
  int xMax = serif ? 480 : 532;
  desc.xHeight = desc.xHeight == 0 ? static_cast<uint16_t>(xMax)
                                   : static_cast<uint16_t>(clampValue(desc.xHeight, 300, xMax));
  desc.italicAngle = clampValue(desc.italicAngle, -45, 45);
  int a = desc.italicAngle < 0 ? -desc.italicAngle : desc.italicAngle;
  // 45 degrees is set to exactly one because the floor could otherwise lose a unit. An angle of
  // -12 gives t = 13930 and, with the sign turned below, a positive slant, which leans the top to
  // the right.
  Fixed t = a == 45 ? kFixedOne : static_cast<Fixed>(std::floor(std::tan(a * M_PI / 180.0) * 65536.0));
  slant = desc.italicAngle >= 0 ? -t : t;
  Fixed capScale = fixedDivide(static_cast<Fixed>(desc.capHeight) << 16, static_cast<Fixed>(metrics->capHeight) << 16);
  Fixed lowerScale;
  // Small capitals are capital outlines shrunk to the x-height, so the divisor is the masters' cap
  // height: an x-height of 490 over 700 gives 0.7. With both flags set, small caps win.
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
  // 65 / 65536 approximates 1/1000, turning the width into 16.16 em: 500 becomes 32500.
  Fixed wx = fixedMul(static_cast<Fixed>(widest) << 16, 65);
  if (wx > bbox_.x1 && bbox_.x1 > 0) {
    Fixed ratio = fixedDivide(wx, bbox_.x1);
    bbox_.x0 = fixedMul(bbox_.x0, ratio);
    bbox_.x1 = wx;
  }
  // Slanting moves x by y times slant. A positive slant pushes the right side out at the top (y1)
  // and the left side out at the bottom (y0); a negative one swaps these roles.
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
  // Chosen by g, not by the drawn glyph: a small-caps "a" is drawn as "A" but needs the lower-case
  // scale.
  Fixed xs = scales[capitalPartner(g) == g ? 1 : 0];
  double scale = xs / 65536.0;
  double stems[4], adv[4];
  for (int i = 0; i < 4; ++i) {
    // Scaling the masters before solving makes the stem and width come out right after the glyph
    // matrix has been applied.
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
  // Too wide: x is compressed, so width 500 against 625 takes a scale of 1 to 0.8, while the slant
  // entry stays. Too narrow: the spare is split evenly, so 600 against 560 gives an offset of 20.
  if (*result == 1) {
    gm->a = fixedDivide(fixedMul(xs, static_cast<Fixed>(desc.widths[g]) << 16), interpolated);
  } else if (*result == 2) {
    *offset = static_cast<Fixed>(((static_cast<int64_t>(desc.widths[g]) << 16) - interpolated) / 2);
  }
  return true;
}

// Returns 0 and leaves *result unwritten for a glyph that prepare rejects, that is, one out of
// range or with width 0.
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
  // Points at a member, not a local array, so the weights outlive this call; the next glyph
  // overwrites them. A rejected glyph has returned above with the path untouched.
  weights = glyphWeights_;
  horizontalOffset = off;
  Matrix m;
  Matrix::concat(&m, gm, matrix);
  CFFFont::buildGlyphOutline(path, orientation, static_cast<uint32_t>(drawnGlyph(static_cast<int32_t>(glyph))), m);
}

// The arena is unused: the table is static and must not be released by the caller.
const char* const* SubstituteFontProgram::glyphNames(MemoryContext*) { return fixedNameTable(); }

// The pointer array comes from the arena, but the names are the shared standard strings. Codes
// without a glyph get null, not ".notdef".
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
