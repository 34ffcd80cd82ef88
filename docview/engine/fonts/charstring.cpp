/*
 * Runs Type 1 and Type 2 charstrings and turns them into scaled outline points with vertical
 * hinting on a GlyphPath. CharStringInterpreter::run makes one Run per charstring; its execute
 * loop collects operands on a stack, and the operators move a current point kept in font units.
 * Drawn points go through emit, which scales x with the transform and sends y through HintMap, a
 * piecewise linear map built on demand from the horizontal stems, the hint mask and the blue
 * zones. Whatever changes the horizontal stems or the mask has to clear map_.valid before the next
 * point. Subroutines are frames inside one Run, while an accented glyph starts two nested Runs on
 * the same path.
 */
#include "engine/fonts/charstring.h"

#include <cstring>

#include "engine/runtime/app_context.h"
#include "engine/runtime/arena.h"
#include "engine/runtime/containers.h"
#include "engine/runtime/error.h"

namespace lumora {
namespace fonts {

namespace {

[[noreturn]] void bad() { throwRuntimeError(kErrBadData); }

// Goes through unsigned arithmetic so that overflow wraps; signed overflow would be undefined
// behaviour.
inline Fixed add(Fixed a, Fixed b) {
  return static_cast<Fixed>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

inline Fixed sub(Fixed a, Fixed b) {
  return static_cast<Fixed>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// Halves round up, towards plus infinity: 2.5 gives 3 and -2.5 gives -2.
inline Fixed roundFixed(Fixed v) {
  return static_cast<Fixed>((static_cast<uint32_t>(v) + 0x8000u) & 0xFFFF0000u);
}

// Clearing the fraction bits rounds towards minus infinity, so -0.25 becomes -1, not 0.
inline Fixed floorFixed(Fixed v) { return static_cast<Fixed>(static_cast<uint32_t>(v) & 0xFFFF0000u); }

}  // namespace

// One edge of a stem, the lower if low is set, else the upper. Widths of exactly -21 and -20 mark
// ghost stems with a single edge: {100, 79} gives only a bottom edge at 79, and asking for its
// upper edge returns flags 0, which callers read as no edge. Other negative widths are swapped
// stems, so the lower edge is taken from hi. The offset is added in font units before scaling.
HintEdge makeStemEdge(Fixed lo, Fixed hi, Fixed offset, Fixed scale, bool low) {
  Fixed w = static_cast<Fixed>(static_cast<uint32_t>(hi) - static_cast<uint32_t>(lo));
  HintEdge e{0, 0, 0, 0};
  if (w == -21 * kFixedOne) {
    if (low) e = HintEdge{HintEdge::kGhostBottom, hi, 0, 0};
  } else if (w == -20 * kFixedOne) {
    if (!low) e = HintEdge{HintEdge::kGhostTop, lo, 0, 0};
  } else if (w >= 0) {
    e = low ? HintEdge{HintEdge::kStemBottom, lo, 0, 0} : HintEdge{HintEdge::kStemTop, hi, 0, 0};
  } else {
    e = low ? HintEdge{HintEdge::kStemBottom, hi, 0, 0} : HintEdge{HintEdge::kStemTop, lo, 0, 0};
  }
  if (e.flags == 0) return e;
  e.cs = add(e.cs, offset);
  e.ds = fixedMul(e.cs, scale);
  e.slope = scale;
  return e;
}

// Prepares the alignment zones for vertical scale s. The first blueValues pair and the otherBlues
// pairs are bottom zones, the remaining pairs top zones; at most 7 + 5 are read, and pairs whose
// top lies below their bottom are skipped. The tallest zone kept also limits blueScale.
void BlueZones::setUp(const FontDictRecord& fd, Fixed s) {
  scale = s;
  count = 0;
  Fixed h = 0;
  int pairs = fd.blueValueCount / 2 < 7 ? fd.blueValueCount / 2 : 7;
  for (int k = 0; k < pairs; ++k) {
    Fixed b = fd.blueValues[2 * k], t = fd.blueValues[2 * k + 1];
    if (t < b) continue;
    zones[count++] = Zone{b, t, 0, static_cast<uint8_t>(k == 0)};
    if (sub(t, b) > h) h = sub(t, b);
  }
  int others = fd.otherBlueCount / 2 < 5 ? fd.otherBlueCount / 2 : 5;
  for (int k = 0; k < others; ++k) {
    Fixed b = fd.otherBlues[2 * k], t = fd.otherBlues[2 * k + 1];
    if (t < b) continue;
    zones[count++] = Zone{b, t, 0, 1};
    if (sub(t, b) > h) h = sub(t, b);
  }
  blueScale = fd.blueScale;
  if (h > 0) {
    // Caps blueScale at 1/h, so that overshoot suppression stops before the tallest zone spans a
    // whole unit: a height of 20 caps it at 0.05. A blueScale of zero is replaced by about 0.4/h,
    // here 0.02.
    Fixed inv = fixedDivide(kFixedOne, h);
    if (inv < blueScale) blueScale = inv;
    if (blueScale == 0) blueScale = fixedDivide(26214, h);
  }
  blueShift = fd.blueShift;
  blueFuzz = fd.blueFuzz;
  smallSize = 0;
  shift = 0;
  // Below blueScale overshoots are flattened. The shift grows from 0 at blueScale towards one half
  // as s shrinks; at half of blueScale it is 0.25.
  if (s < blueScale) {
    smallSize = 1;
    shift = (kFixedOne - fixedDivide(s, blueScale)) / 2;
  }
  for (int i = 0; i < count; ++i) {
    Zone& z = zones[i];
    // The flat side of a bottom zone is its top, that of a top zone its bottom. The shift biases
    // the rounding away from the glyph's middle: with shift 0.25 a top zone at 9.3 becomes
    // floor(9.3 + 0.75) = 10, where plain rounding gives 9.
    z.ds = z.isBottom ? floorFixed(add(fixedMul(z.top, s), 0x8000 - shift))
                      : floorFixed(add(fixedMul(z.bottom, s), 0x8000 + shift));
  }
}

// Marks every stem active. Bit 0 is the high bit of the first byte, as in charstring mask data: 10
// stems give the bytes 0xFF 0xC0. More than 96 stems would not fit and are runtime error 2.
void HintMask::setAll(int total) {
  if (total > 96) bad();
  present = 1;
  bits = total;
  bytes = (total + 7) / 8;
  std::memset(mask, 0, sizeof(mask));
  for (int i = 0; i < total; ++i) mask[i >> 3] = static_cast<uint8_t>(mask[i >> 3] | (0x80 >> (i & 7)));
}

// Inserts a single edge or a bottom and top pair, keeping the edges ascending in cs and their ds
// values in step. Returns false and leaves the map unchanged when the new edges would overlap a
// stem already there, cross a neighbour in ds or exceed kMaxEdges. Earlier insertions therefore
// win, which makes the order of the calls in build() matter.
bool HintMap::insertEdges(const HintEdge& a, const HintEdge& b) {
  HintEdge e[2];
  int n = 0;
  if (a.flags == 0) {
    if (b.flags == 0) return false;
    e[n++] = b;
  } else {
    e[n++] = a;
    if (b.flags != 0) e[n++] = b;
  }
  if (count + n > kMaxEdges) return false;
  int i = 0;
  while (i < count && edges[i].cs <= e[0].cs) ++i;
  // Edge i is the first one above the new lower edge. If it is a stem top, the new edge starts
  // inside that stem: with {100, 120} in the map, a second {100, 120} stops at the top edge 120
  // and is refused. A stem starting at 120 passes, since equal positions are stepped over.
  if (i < count) {
    if (edges[i].flags & HintEdge::kStemTop) return false;
    if (n == 2 && e[1].cs > edges[i].cs) return false;
    if (edges[i].ds < e[n - 1].ds) return false;
  }
  if (i > 0 && e[0].ds < edges[i - 1].ds) return false;
  std::memmove(edges + i + n, edges + i, sizeof(HintEdge) * static_cast<size_t>(count - i));
  for (int k = 0; k < n; ++k) edges[i + k] = e[k];
  count += n;
  return true;
}

// Rebuilds the edge list in passes: stems caught by a blue zone first, then the remaining active
// stems, then rounding, then the slopes between edges. A mask that is not present is filled with
// all stems and written back to the caller. Vertical stems contribute only their count, which sets
// the mask length. The origin shifts the stems, so that the hints of an accent follow its
// displacement.
void HintMap::build(const StemHint* h, int hcount, int vcount, HintMask* mask, Fixed origin,
                    const BlueZones& blues) {
  if (!mask->present) mask->setAll(hcount + vcount);
  count = 0;
  last = 0;
  scale = blues.scale;
  // Works on a copy because stems are crossed off as they are placed, while the caller's mask must
  // survive for the next rebuild.
  HintMask work = *mask;
  for (int i = 0; i < hcount && i < 96; ++i) {
    if (!work.isSet(i)) continue;
    HintEdge lo = makeStemEdge(h[i].lo, h[i].hi, origin, scale, true);
    HintEdge hi = makeStemEdge(h[i].lo, h[i].hi, origin, scale, false);
    for (int z = 0; z < blues.count; ++z) {
      const BlueZones::Zone& zone = blues.zones[z];
      HintEdge* edge = zone.isBottom ? &lo : &hi;
      HintEdge* other = zone.isBottom ? &hi : &lo;
      uint32_t kinds = zone.isBottom ? (HintEdge::kGhostBottom | HintEdge::kStemBottom)
                                     : (HintEdge::kGhostTop | HintEdge::kStemTop);
      if ((edge->flags & kinds) == 0) continue;
      // The zone is widened by blueFuzz on both sides. The sums are done in 64 bits so that
      // extreme coordinates can't wrap and match by accident.
      if (edge->cs < static_cast<int64_t>(zone.bottom) - blues.blueFuzz ||
          edge->cs > static_cast<int64_t>(zone.top) + blues.blueFuzz)
        continue;
      Fixed ds;
      if (blues.smallSize) {
        ds = zone.ds;
      } else {
        Fixed rounded = roundFixed(edge->ds);
        // Above blueScale an overshoot shorter than blueShift is simply rounded; a longer one is
        // kept at least one unit beyond the flat position. For a bottom zone from -15 to 0 with
        // blueShift 7, an edge at -5 is rounded, while one at -12 lands at -1 or lower.
        bool smallOvershoot = zone.isBottom ? static_cast<int64_t>(zone.top) - edge->cs < blues.blueShift
                                            : static_cast<int64_t>(edge->cs) - zone.bottom < blues.blueShift;
        if (smallOvershoot) {
          ds = rounded;
        } else if (zone.isBottom) {
          ds = rounded < sub(zone.ds, kFixedOne) ? rounded : sub(zone.ds, kFixedOne);
        } else {
          ds = rounded > add(zone.ds, kFixedOne) ? rounded : add(zone.ds, kFixedOne);
        }
      }
      Fixed move = sub(ds, edge->ds);
      edge->ds = ds;
      edge->flags |= HintEdge::kLocked;
      // The opposite edge moves by the same amount, so the stem keeps its scaled width. Both are
      // locked, which keeps the rounding pass from pulling them off the zone.
      if (other->flags != 0) {
        other->ds = add(other->ds, move);
        other->flags |= HintEdge::kLocked;
      }
      insertEdges(lo, hi);
      // The stem is crossed off even if insertEdges refused it; otherwise the second pass could
      // add it at its unaligned position. The first matching zone decides.
      work.clear(i);
      break;
    }
  }
  // The stems outside the zones come second, so they give way where they conflict with an aligned
  // one.
  for (int i = 0; i < hcount && i < 96; ++i) {
    if (!work.isSet(i)) continue;
    insertEdges(makeStemEdge(h[i].lo, h[i].hi, origin, scale, true),
                makeStemEdge(h[i].lo, h[i].hi, origin, scale, false));
  }
  // Rounding: unlocked edges (pairs together) move to whole units.
  for (int i = 0; i < count;) {
    bool pair = (edges[i].flags & HintEdge::kStemBottom) && i + 1 < count &&
                (edges[i + 1].flags & HintEdge::kStemTop);
    int lo = i, hi = pair ? i + 1 : i;
    i = hi + 1;
    if (edges[lo].flags & HintEdge::kLocked) continue;
    Fixed up = kFixedMax, down = -kFixedMax;
    bool whole = false;
    // Finds the smallest move up and down that puts one of the edges on a whole unit. A pair at
    // 10.3 and 12.8 has up 0.2 and down -0.3, so it moves to 10.5 and 13.0 with its width
    // unchanged. If an edge is already whole, the pair stays where it is.
    for (int k = lo; k <= hi; ++k) {
      Fixed f = edges[k].ds & 0xFFFF;
      if (f == 0) whole = true;
      Fixed u = kFixedOne - f, d = -f;
      if (u < up) up = u;
      if (d > down) down = d;
    }
    if (whole) continue;
    // The nearer move is taken unless it would carry the edge past its neighbour; then the other
    // direction is tried, and if both are blocked nothing moves. This keeps ds ascending. The
    // lower neighbour has had its own rounding by now, the upper one has not.
    bool upHits = hi + 1 < count && static_cast<int64_t>(edges[hi].ds) + up > edges[hi + 1].ds;
    bool downHits = lo > 0 && static_cast<int64_t>(edges[lo].ds) + down < edges[lo - 1].ds;
    Fixed move = up <= -down ? up : down;
    if (move == up && upHits) {
      move = downHits ? 0 : down;
    } else if (move == down && downHits) {
      move = upHits ? 0 : up;
    }
    for (int k = lo; k <= hi; ++k) edges[k].ds = add(edges[k].ds, move);
  }
  // The plain scale stays in force above the last edge, which has no successor, and for edges with
  // equal cs, where the division below would have a zero denominator.
  for (int k = 0; k < count; ++k) edges[k].slope = scale;
  for (int k = 0; k + 1 < count; ++k)
    if (edges[k + 1].cs != edges[k].cs)
      edges[k].slope = fixedDivide(sub(edges[k + 1].ds, edges[k].ds), sub(edges[k + 1].cs, edges[k].cs));
  valid = 1;
}

// Maps y by the segment that holds it: the ds of the edge below plus the distance times that
// edge's slope. Below the first edge and without edges the plain scale applies. The search starts
// at the edge found last, as successive points tend to be close, and walks up or down from there;
// the result doesn't depend on that start.
Fixed HintMap::map(Fixed y) {
  if (count == 0) return fixedMul(y, scale);
  int k = last < count ? last : 0;
  while (k < count - 1 && edges[k + 1].cs <= y) ++k;
  while (k >= 1 && y < edges[k].cs) --k;
  last = k;
  if (k == 0 && y < edges[0].cs) return add(edges[0].ds, fixedMul(sub(y, edges[0].cs), scale));
  return add(edges[k].ds, fixedMul(sub(y, edges[k].cs), edges[k].slope));
}

// Splits the linear part of m into s, applied first, and o, applied after it; e and f are dropped.
// For upright and quarter-turned matrices s keeps the sizes and the skew with b = 0 and no
// negative a or d, and o holds only signs or an axis swap: {-12, 0, 0, 12} gives s = {12, 0, 0,
// 12} and o = {-1, 0, 0, 1}. For other rotations s is the identity and o takes all of m.
void snapOrientation(const Matrix& m, Matrix* s, Matrix* o) {
  const Fixed one = kFixedOne;
  if (m.b != 0 && m.a != 0) {
    *s = Matrix{one, 0, 0, one, 0, 0};
    *o = Matrix{m.a, m.b, m.c, m.d, 0, 0};
  } else if (m.b == 0) {
    Fixed sa = m.a > 0 ? m.a : -m.a, sc = m.a > 0 ? m.c : -m.c;
    Fixed sd = m.d > 0 ? m.d : -m.d;
    *s = Matrix{sa, 0, sc, sd, 0, 0};
    *o = Matrix{m.a > 0 ? one : -one, 0, 0, m.d > 0 ? one : -one, 0, 0};
  } else {
    // With a = 0 the axes are swapped: b becomes the horizontal scale of s and c the vertical one,
    // and o swaps them back. The sign of b is also taken out of d, since o multiplies both by it
    // again.
    Fixed sb = m.b > 0 ? m.b : -m.b, sd = m.b > 0 ? m.d : -m.d;
    Fixed sc = m.c > 0 ? m.c : -m.c;
    *s = Matrix{sb, 0, sd, sc, 0, 0};
    *o = Matrix{0, m.b > 0 ? one : -one, m.c > 0 ? one : -one, 0, 0, 0};
  }
}

namespace {

// The state of one run.
class Run {
 public:
  Run(FontProgram* program, PSFontProgram* ps, dataio::RandomAccessDataStream& s, GlyphPath* path,
      const CharStringInterpreter::Params& p)
      : program_(program),
        ps_(ps),
        s_(s),
        path_(path),
        params_(p),
        arena_(program->context(), 4096, 1024),
        hstems_(program->context(), &arena_, 10),
        vstems_(program->context(), &arena_, 10) {
    type_ = ps->charStringType();
    xoff_ = ps->glyphOffsetX();
    weights_ = ps->weightVector();
    // The start point is nonzero for the displaced accent of a composite glyph.
    x_ = p.startX;
    y_ = p.startY;
    blues_.setUp(*p.fd, p.transform.d);
    map_.scale = p.transform.d;
    // Type 2 subroutine numbers are stored relative to a bias that depends on the subroutine
    // count. For Type 1 both biases stay 0 and the numbers are used as they stand.
    if (type_ == 2) {
      localBias_ = subrBias(ps->localSubrCount(*p.fd));
      globalBias_ = subrBias(ps->globalSubrCount());
    }
  }

  void execute(DataRange range);

 private:
  // The read position and end of one charstring or subroutine. A caller's frame keeps its position
  // while the callee runs, so a return simply resumes there.
  struct Frame {
    const uint8_t* pos;
    const uint8_t* end;
  };

  // Counts each operand and operator, in subroutines too, so that repeated nested calls can't make
  // a short charstring run without limit.
  void spend() {
    if (++operations_ > params_.operationBudget) bad();
  }
  void emit(uint32_t kind);
  void openFirst();
  void moveTo();
  void closeOpen() {
    if (open_) {
      path_->close();
      countPoint();
      open_ = false;
    }
  }
  // Moves and closes count against the budget as well as lines and curve points.
  void countPoint() {
    if (++points_ > params_.pointBudget) bad();
  }
  void lineBy(Fixed dx, Fixed dy) {
    openFirst();
    x_ = add(x_, dx);
    y_ = add(y_, dy);
    emit(kPointLine);
  }
  // Each pair of deltas is relative to the point before it, control points included, whereas
  // curveTo takes absolute coordinates.
  void curveBy(Fixed dxa, Fixed dya, Fixed dxb, Fixed dyb, Fixed dxc, Fixed dyc) {
    openFirst();
    x_ = add(x_, dxa);
    y_ = add(y_, dya);
    emit(kPointCurve);
    x_ = add(x_, dxb);
    y_ = add(y_, dyb);
    emit(kPointCurve);
    x_ = add(x_, dxc);
    y_ = add(y_, dyc);
    emit(kPointCurve);
  }
  void curveTo(Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3) {
    openFirst();
    x_ = x1, y_ = y1;
    emit(kPointCurve);
    x_ = x2, y_ = y2;
    emit(kPointCurve);
    x_ = x3, y_ = y3;
    emit(kPointCurve);
  }
  void addStems(ArenaSegList<StemHint>& list);
  void hintMask(bool counter);
  void ensureMap();
  // Clearing mask_.present makes the next build activate all stems again, which a mask left from
  // an earlier stem list would not do.
  void invalidateHints() {
    map_.valid = 0;
    mask_.present = 0;
  }
  void callOtherSubr();
  void blend();
  void flexFamily(int op);
  void accent(Fixed adx, Fixed ady, int32_t bchar, int32_t achar);
  void divide();
  int hstemArray(StemHint* out);

  FontProgram* program_;
  PSFontProgram* ps_;
  dataio::RandomAccessDataStream& s_;
  GlyphPath* path_;
  CharStringInterpreter::Params params_;
  MemoryContext arena_;
  OperandStack st_;
  // Results of callOtherSubr waiting for the pop operator (12 17) to bring them to st_.
  OperandStack ps_stack_;
  // Absolute points gathered by moveTo while flexMode_ is set, two entries for each point.
  OperandStack flex_;
  ArenaSegList<StemHint> hstems_;
  ArenaSegList<StemHint> vstems_;
  HintMask mask_;
  BlueZones blues_;
  HintMap map_;
  int type_ = 2;
  Fixed xoff_ = 0;
  const Fixed* weights_ = nullptr;
  Fixed x_ = 0, y_ = 0;
  bool open_ = false;
  bool flexMode_ = false;
  bool ended_ = false;
  Fixed sbwWidth_ = 0;
  int32_t localBias_ = 0, globalBias_ = 0;
  int depth_ = 0;
  Frame frames_[11];
  uint32_t operations_ = 0;
  uint32_t points_ = 0;
};

// Builds the map only when a point needs it, so that stem operators in a row cost one build. The
// mask may be filled in by the build.
void Run::ensureMap() {
  if (map_.valid) return;
  StemHint h[96];
  int n = hstemArray(h);
  map_.build(h, n, static_cast<int>(vstems_.size()), &mask_, params_.startY, blues_);
}

int Run::hstemArray(StemHint* out) {
  int n = 0;
  for (auto it = hstems_.begin(); it != hstems_.end() && n < 96; ++it) out[n++] = *it;
  return n;
}

// Adds the current point to the path. The hint map supplies y, so transform.d takes effect only
// through the map; x uses a and c with the unhinted y. transform.b is not read, which fits the b =
// 0 of the matrix s from snapOrientation.
void Run::emit(uint32_t kind) {
  countPoint();
  ensureMap();
  const Matrix& t = params_.transform;
  Fixed dx = add(fixedMul(t.a, add(x_, xoff_)), fixedMul(t.c, y_));
  Fixed dy = map_.map(y_);
  path_->addPoint(dx, dy, kind);
}

void Run::openFirst() {
  if (open_) return;
  countPoint();
  ensureMap();
  path_->addPoint(0, map_.map(0), kPointMove);
  open_ = true;
}

void Run::moveTo() {
  // During a Type 1 flex the moves only describe curve points. They are saved for the closing
  // callOtherSubr and must not end the open contour.
  if (flexMode_) {
    flex_.pushFixed(x_);
    flex_.pushFixed(y_);
    return;
  }
  closeOpen();
  emit(kPointMove);
  open_ = true;
}

// Operands are pairs of a gap from the previous edge and a width: 10 20 30 5 gives the stems {10,
// 30} and {60, 65}. An odd count means that a glyph width comes first, which is skipped.
void Run::addStems(ArenaSegList<StemHint>& list) {
  int n = st_.count();
  int first = n & 1;
  Fixed edge = 0;
  for (int i = first; i + 1 < n; i += 2) {
    Fixed lo = add(edge, st_.fixedAt(i));
    Fixed hi = add(lo, st_.fixedAt(i + 1));
    edge = hi;
    list.push(StemHint{lo, hi});
  }
  st_.clear();
}

// Operands still on the stack are vertical stems with their operator left out. They must be added
// before the mask is read, because the total number of stems decides how many bytes follow the
// operator; a wrong total would make the interpreter read mask bytes as operators.
void Run::hintMask(bool counter) {
  if (st_.count() > 0) addStems(vstems_);
  int total = static_cast<int>(hstems_.size() + vstems_.size());
  if (total > 96) bad();
  int bytes = (total + 7) / 8;
  Frame& f = frames_[depth_];
  if (f.end - f.pos < bytes) bad();
  if (!counter) {
    mask_.present = 1;
    mask_.bits = total;
    mask_.bytes = bytes;
    std::memset(mask_.mask, 0, sizeof(mask_.mask));
    std::memcpy(mask_.mask, f.pos, static_cast<size_t>(bytes));
    // Clears the padding bits after the last stem: with 10 stems the second byte keeps its upper
    // two bits.
    if (total & 7) mask_.mask[bytes - 1] = static_cast<uint8_t>(mask_.mask[bytes - 1] & (0xFF << (8 - (total & 7))));
    map_.valid = 0;
    f.pos += bytes;
    ensureMap();
  } else {
    // Counter masks don't affect the map; their bytes are only stepped over.
    f.pos += bytes;
  }
}

// Divides in 64 bits and pushes a 16.16 quotient: 7 divided by 2 gives 229376, which is 3.5.
// Results out of range are clamped, and a zero divisor gives the largest value with the sign of
// the numerator.
void Run::divide() {
  OperandStack::Entry b = st_.popEntry();
  OperandStack::Entry a = st_.popEntry();
  // Integers stay exact (Type 1 numerators above 32000 included).
  int64_t num = a.isFixed ? int64_t{a.value} : int64_t{a.value} * 65536;
  int64_t den = b.isFixed ? int64_t{b.value} : int64_t{b.value} * 65536;
  int64_t q;
  if (den == 0) {
    q = num >= 0 ? INT32_MAX : -INT32_MAX;
  } else {
    q = num * 65536 / den;
    if (q > INT32_MAX) q = INT32_MAX;
    if (q < -INT32_MAX) q = -INT32_MAX;
  }
  st_.pushFixed(static_cast<Fixed>(q));
}

// Replaces n default values, each with three deltas, by n blended values. With n = 2 the stack
// holds v0 v1, then three deltas for v0 and three for v1; the six deltas are dropped and the
// results stay where the defaults were. weights_[0] isn't needed, since the deltas are relative to
// the defaults. Too few operands or no weight vector is runtime error 2.
void Run::blend() {
  int32_t n = st_.popInteger();
  if (n < 0) bad();
  int64_t deltas = int64_t{n} * 3;
  if (deltas > INT32_MAX) throwRuntimeError(kErrOverflow);
  if (st_.count() < deltas + n || weights_ == nullptr) bad();
  int base = st_.count() - static_cast<int>(deltas) - n;
  for (int j = 0; j < n; ++j) {
    Fixed v = st_.fixedAt(base + j);
    int d = base + n + 3 * j;
    for (int k = 0; k < 3; ++k) v = add(v, fixedMul(weights_[k + 1], st_.fixedAt(d + k)));
    st_.at(base + j) = OperandStack::Entry{v, 1};
  }
  st_.drop(static_cast<int>(deltas));
}

// The Type 1 procedures that are handled natively: 1, 2 and 0 for flex, 3 for hint replacement, 14
// to 18 for blending. The procedure number is on top of the stack with its argument count below;
// the count is popped but not used.
void Run::callOtherSubr() {
  int32_t o = st_.popInteger();
  st_.popInteger();
  switch (o) {
    case 1:
      flex_.clear();
      flexMode_ = true;
      st_.clear();
      return;
    case 2:
      st_.clear();
      return;
    case 0: {
      st_.drop(st_.count() < 3 ? st_.count() : 3);
      if (flex_.count() < 14) bad();
      Fixed p[12];
      // The first saved point is the flex reference point, which is not on the curve, so reading
      // starts at entry 2. The remaining six points make two curves.
      for (int i = 0; i < 12; ++i) p[i] = flex_.fixedAt(2 + i);
      flexMode_ = false;
      curveTo(p[0], p[1], p[2], p[3], p[4], p[5]);
      curveTo(p[6], p[7], p[8], p[9], p[10], p[11]);
      ps_stack_.clear();
      // Pushed y first, so that two pops deliver x and then y, the order in which setcurrentpoint
      // (12 33) expects them.
      ps_stack_.pushFixed(y_);
      ps_stack_.pushFixed(x_);
      st_.clear();
      return;
    }
    // Hint replacement: the old stems are dropped and the subroutine number is handed back through
    // ps_stack_, so that the following pop and callsubr run the subroutine with the new stems.
    case 3: {
      hstems_.clear();
      vstems_.clear();
      invalidateHints();
      if (st_.count() < 1) bad();
      OperandStack::Entry e = st_.popEntry();
      ps_stack_.push(e);
      st_.clear();
      return;
    }
    case 14:
    case 15:
    case 16:
    case 17:
    case 18: {
      static const int kValues[5] = {1, 2, 3, 4, 6};
      int k = kValues[o - 14];
      if (st_.count() < 4 * k || weights_ == nullptr) bad();
      int base = st_.count() - 4 * k;
      Fixed results[6];
      for (int j = 0; j < k; ++j) {
        Fixed v = st_.fixedAt(base + j);
        int d = base + k + 3 * j;
        for (int m = 0; m < 3; ++m) v = add(v, fixedMul(weights_[m + 1], st_.fixedAt(d + m)));
        results[j] = v;
      }
      st_.drop(4 * k);
      ps_stack_.clear();
      // Pushed in reverse, so that successive pops bring the results to st_ in their original
      // order.
      for (int j = k - 1; j >= 0; --j) ps_stack_.pushFixed(results[j]);
      return;
    }
    default:
      st_.clear();
      return;
  }
}

// Draws the four Type 2 flex operators as two plain curves. A row of kLayouts says, for each of
// the first five points, whether a dx and a dy are on the stack; a delta marked 0 is not stored
// and counts as zero. The sixth point differs by operator and is worked out after the loop. Too
// few operands fail in fixedAt.
void Run::flexFamily(int op) {
  static const uint8_t kLayouts[4][10] = {
      {1, 0, 1, 1, 1, 0, 1, 0, 1, 0},  // hflex (y5 = y0)
      {1, 1, 1, 1, 1, 1, 1, 1, 1, 1},  // flex
      {1, 1, 1, 1, 1, 0, 1, 0, 1, 1},  // hflex1
      {1, 1, 1, 1, 1, 1, 1, 1, 1, 1},  // flex1
  };
  const uint8_t* layout = kLayouts[op - 34];
  int k = 0;
  auto next = [&]() { return st_.fixedAt(k++); };
  Fixed x0 = x_, y0 = y_;
  Fixed px[7], py[7];
  px[0] = x0, py[0] = y0;
  for (int i = 1; i <= 5; ++i) {
    px[i] = layout[2 * (i - 1)] ? add(px[i - 1], next()) : px[i - 1];
    py[i] = layout[2 * (i - 1) + 1] ? add(py[i - 1], next()) : py[i - 1];
  }
  if (op == 34) py[5] = y0;
  // flex1 stores one last delta, along the axis in which the five points travelled further; the
  // other coordinate returns to the start. After a total of (50, 3) the delta is added to x and y
  // becomes y0.
  if (op == 37) {
    Fixed d = next();
    Fixed ddx = px[5] - x0, ddy = py[5] - y0;
    if ((ddy < 0 ? -ddy : ddy) < (ddx < 0 ? -ddx : ddx)) {
      px[6] = add(px[5], d), py[6] = y0;
    } else {
      px[6] = x0, py[6] = add(py[5], d);
    }
  } else {
    px[6] = add(px[5], next());
    py[6] = op == 35 ? add(py[5], next()) : y0;
  }
  curveTo(px[1], py[1], px[2], py[2], px[3], py[3]);
  curveTo(px[4], py[4], px[5], py[5], px[6], py[6]);
  st_.clear();
}

// Draws a composite glyph as two nested runs, the accent displaced by (adx, ady) and then the base
// at the origin. Both characters are Standard Encoding codes. The accent flag goes to the nested
// runs, so a component that is itself composite is runtime error 2. The nested operation budget
// starts from what this run has left.
void Run::accent(Fixed adx, Fixed ady, int32_t bchar, int32_t achar) {
  if (params_.accent) bad();
  CharStringInterpreter::Params p = params_;
  p.accent = 1;
  p.startX = adx;
  p.startY = ady;
  p.operationBudget = params_.operationBudget > operations_ ? params_.operationBudget - operations_ : 0;
  DataRange a = ps_->charStringRange(s_, ps_->glyphForStandardCode(achar));
  CharStringInterpreter::run(program_, ps_, s_, path_, a, p);
  p.startX = 0;
  p.startY = 0;
  DataRange b = ps_->charStringRange(s_, ps_->glyphForStandardCode(bchar));
  CharStringInterpreter::run(program_, ps_, s_, path_, b, p);
}

void Run::execute(DataRange range) {
  const uint8_t* data = ps_->readData(s_, &arena_, range);
  frames_[0] = Frame{data, data + range.length};
  for (;;) {
    // A reference, not a copy: reading through f advances the stored frame, to which a later
    // return comes back.
    Frame& f = frames_[depth_];
    if (f.pos >= f.end) {
      if (depth_ == 0) return;
      // The end of a subroutine's data ends the run as well.
      return;
    }
    spend();
    uint8_t v = *f.pos++;
    // Operands. One byte covers -107 to 107 and two bytes the range up to 1131 either way: 247 0
    // is 108 and 250 255 is 768 + 255 + 108 = 1131. 28 is followed by a signed 16-bit value, 255
    // by 32 bits.
    if (v >= 32 || v == 28) {
      int32_t n;
      if (v <= 246 && v != 28) {
        n = v - 139;
      } else if (v <= 250 && v != 28) {
        if (f.pos >= f.end) bad();
        n = (v - 247) * 256 + *f.pos++ + 108;
      } else if (v <= 254 && v != 28) {
        if (f.pos >= f.end) bad();
        n = -(v - 251) * 256 - *f.pos++ - 108;
      } else if (v == 28) {
        if (f.end - f.pos < 2) bad();
        n = static_cast<int16_t>((f.pos[0] << 8) | f.pos[1]);
        f.pos += 2;
      } else {
        if (f.end - f.pos < 4) bad();
        uint32_t w = (uint32_t{f.pos[0]} << 24) | (uint32_t{f.pos[1]} << 16) |
                     (uint32_t{f.pos[2]} << 8) | f.pos[3];
        f.pos += 4;
        // The same 32 bits are a 16.16 number in Type 2 but a whole integer in Type 1, where large
        // ones usually serve as numerators for div.
        if (type_ == 2) {
          st_.pushFixed(static_cast<Fixed>(w));
        } else {
          st_.pushInteger(static_cast<int32_t>(w));
        }
        continue;
      }
      st_.pushInteger(n);
      continue;
    }
    switch (v) {
      case 1:
      case 18:
        addStems(hstems_);
        map_.valid = 0;
        break;
      case 3:
      case 23:
        // The map stays valid, because vertical stems add no edges; they only lengthen the mask.
        addStems(vstems_);
        break;
      case 19:
        hintMask(false);
        break;
      case 20:
        hintMask(true);
        break;
      case 21: {
        // Move operators pop from the top, so a glyph width below the deltas is left over and
        // dropped by the clear at the end of the loop.
        Fixed dy = st_.popFixed(), dx = st_.popFixed();
        x_ = add(x_, dx);
        y_ = add(y_, dy);
        moveTo();
        break;
      }
      case 22:
        x_ = add(x_, st_.popFixed());
        moveTo();
        break;
      case 4:
        y_ = add(y_, st_.popFixed());
        moveTo();
        break;
      case 15: {
        Fixed dy = st_.popFixed(), dx = st_.popFixed();
        x_ = add(x_, dx);
        y_ = add(y_, dy);
        moveTo();
        x_ = add(x_, sbwWidth_);
        break;
      }
      case 5:
        for (int i = 0; i + 1 < st_.count(); i += 2) lineBy(st_.fixedAt(i), st_.fixedAt(i + 1));
        break;
      case 6:
      case 7: {
        bool horizontal = v == 6;
        for (int i = 0; i < st_.count(); ++i) {
          if (horizontal) lineBy(st_.fixedAt(i), 0);
          else lineBy(0, st_.fixedAt(i));
          horizontal = !horizontal;
        }
        break;
      }
      case 8:
        for (int i = 0; i + 5 < st_.count(); i += 6)
          curveBy(st_.fixedAt(i), st_.fixedAt(i + 1), st_.fixedAt(i + 2), st_.fixedAt(i + 3),
                  st_.fixedAt(i + 4), st_.fixedAt(i + 5));
        break;
      // Curves followed by one line: the last two operands are held back, so 14 operands give two
      // curves and a line.
      case 24: {
        int i = 0;
        int n = st_.count();
        for (; i + 6 <= n - 2; i += 6)
          curveBy(st_.fixedAt(i), st_.fixedAt(i + 1), st_.fixedAt(i + 2), st_.fixedAt(i + 3),
                  st_.fixedAt(i + 4), st_.fixedAt(i + 5));
        if (i + 1 < n) lineBy(st_.fixedAt(i), st_.fixedAt(i + 1));
        break;
      }
      // Lines followed by one curve: lines are drawn until six operands remain, so 10 operands
      // give two lines and a curve.
      case 25: {
        int i = 0;
        int n = st_.count();
        for (; n - i > 6 && i + 1 < n; i += 2) lineBy(st_.fixedAt(i), st_.fixedAt(i + 1));
        for (; i + 5 < n; i += 6)
          curveBy(st_.fixedAt(i), st_.fixedAt(i + 1), st_.fixedAt(i + 2), st_.fixedAt(i + 3),
                  st_.fixedAt(i + 4), st_.fixedAt(i + 5));
        break;
      }
      case 26:
      case 27: {
        int i = 0;
        int n = st_.count();
        while (i + 3 < n) {
          Fixed extra = 0;
          // An odd count means one extra delta before the first curve, across the main direction.
          // Each curve then takes four, so the count stays even and later curves have no extra.
          if ((n - i) & 1) extra = st_.fixedAt(i++);
          if (i + 3 >= n) break;
          if (v == 26) {
            curveBy(extra, st_.fixedAt(i), st_.fixedAt(i + 1), st_.fixedAt(i + 2), 0,
                    st_.fixedAt(i + 3));
          } else {
            curveBy(st_.fixedAt(i), extra, st_.fixedAt(i + 1), st_.fixedAt(i + 2),
                    st_.fixedAt(i + 3), 0);
          }
          i += 4;
        }
        break;
      }
      case 30:
      case 31: {
        bool vertical = v == 30;
        int n = st_.count();
        for (int i = 0; i + 3 < n; i += 4) {
          // Curves alternate between a vertical and a horizontal start and normally end at right
          // angles to it. Five operands left mean that the final curve has an extra delta and can
          // end at any angle. With 9 operands the second curve takes entries 4 to 7 and the extra
          // at 8.
          Fixed last = n - i == 5 ? st_.fixedAt(i + 4) : 0;
          if (vertical) {
            curveBy(0, st_.fixedAt(i), st_.fixedAt(i + 1), st_.fixedAt(i + 2), st_.fixedAt(i + 3), last);
          } else {
            curveBy(st_.fixedAt(i), 0, st_.fixedAt(i + 1), st_.fixedAt(i + 2), last, st_.fixedAt(i + 3));
          }
          vertical = !vertical;
        }
        break;
      }
      case 9:
        closeOpen();
        break;
      case 13: {
        st_.popFixed();
        Fixed sbx = st_.popFixed();
        x_ = add(params_.startX, sbx);
        closeOpen();
        emit(kPointMove);
        open_ = true;
        break;
      }
      case 14: {
        int n = st_.count();
        int first = 0;
        // One operand is a glyph width, five are a width and the four of a composite glyph. The
        // width is skipped; it isn't used here.
        if (type_ == 2 && (n == 1 || n == 5)) first = 1;
        closeOpen();
        if (type_ == 1 || n - first < 2) {
          ended_ = true;
          return;
        }
        if (n - first != 4) bad();
        Fixed adx = st_.fixedAt(first), ady = st_.fixedAt(first + 1);
        int32_t bchar = st_.integerAt(first + 2), achar = st_.integerAt(first + 3);
        accent(adx, ady, bchar, achar);
        ended_ = true;
        return;
      }
      case 10:
      case 29: {
        // frames_ holds the charstring itself and ten nested calls.
        if (depth_ >= 10) bad();
        int32_t num = st_.popInteger();
        DataRange r;
        const uint8_t* bytes;
        if (v == 10) {
          r = ps_->localSubrRange(s_, params_.fd->localSubrs, num + localBias_);
          bytes = ps_->readLocalSubr(s_, &arena_, r);
        } else {
          r = ps_->globalSubrRange(s_, num + globalBias_);
          bytes = ps_->readGlobalSubr(s_, &arena_, r);
        }
        ++depth_;
        frames_[depth_] = Frame{bytes, bytes + r.length};
        // Operators that leave arguments or results for the next one use continue, which skips the
        // st_.clear() at the bottom. Clearing here would lose the operands passed to the
        // subroutine.
        continue;
      }
      case 11:
        if (depth_ == 0) bad();
        --depth_;
        continue;
      case 16:
        blend();
        continue;
      case 12: {
        if (f.pos >= f.end) bad();
        uint8_t e = *f.pos++;
        switch (e) {
          case 1:
          case 2:
            map_.valid = 0;
            mask_.present = 0;
            break;
          case 6: {
            if (params_.accent) bad();
            int32_t achar = st_.popInteger();
            int32_t bchar = st_.popInteger();
            Fixed ady = st_.popFixed();
            Fixed adx = st_.popFixed();
            accent(adx, ady, bchar, achar);
            break;
          }
          case 7: {
            st_.popFixed();
            sbwWidth_ = st_.popFixed();
            Fixed sby = st_.popFixed();
            Fixed sbx = st_.popFixed();
            x_ = add(params_.startX, sbx);
            y_ = add(params_.startY, sby);
            closeOpen();
            emit(kPointMove);
            open_ = true;
            break;
          }
          case 12:
            divide();
            continue;
          case 16:
            callOtherSubr();
            continue;
          case 17:
            if (ps_stack_.count() == 0) bad();
            st_.push(ps_stack_.popEntry());
            continue;
          // Sets the current point without drawing. After a flex it receives the end point that
          // callOtherSubr handed back.
          case 33: {
            Fixed y = st_.popFixed();
            Fixed x = st_.popFixed();
            x_ = x;
            y_ = y;
            break;
          }
          case 34:
          case 35:
          case 36:
          case 37:
            flexFamily(e);
            break;
          default:
            break;
        }
        st_.clear();
        break;
      }
      default:
        break;
    }
    if (ended_) return;
    st_.clear();
  }
}

}  // namespace

void CharStringInterpreter::run(FontProgram* program, PSFontProgram* ps,
                                dataio::RandomAccessDataStream& s, GlyphPath* path,
                                DataRange range, const Params& params) {
  // Checked before the Run is created, since its operand stacks, frames and hint map live on the
  // native stack, and accent() comes back here while the outer Run is still alive.
  program->context()->checkStackHeadroom();
  Run r(program, ps, s, path, params);
  r.execute(range);
}

}  // namespace fonts
}  // namespace lumora
