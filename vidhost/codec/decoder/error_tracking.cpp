/*
 * Estimates how damage spreads from picture to picture and corrects vectors that point into a lost
 * picture. The propagation functions read per-block error maps and return the error a newly
 * predicted block inherits, through motion or through intra neighbours. BoundarySse measures how
 * badly a block's surroundings match its reference. CheckConcealedVector works on the maps that
 * H264Decoder stores with a picture, and changes the vector in place. No state is kept between
 * calls.
 */
#include "codec/decoder/error_tracking.h"

#include <climits>
#include <cstdlib>

#include "codec/common/motion_field.h"

namespace TLXVC {

namespace {

int16_t Sat16(int64_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }
int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }
// a * b / c toward zero; c == 0 keeps b unscaled.
int64_t Scale(int64_t a, int64_t b, int64_t c) { return c == 0 ? b : a * b / c; }

}  // namespace

int32_t PropagateBlockError(const int32_t* refMap, int32_t w4, int32_t h4, const int16_t v[2], int32_t x4,
                            int32_t y4) {
  if (!refMap) return 0;
  // Adding 2 before dividing by 4 rounds quarter samples to full ones. For x4 = 1 and v[0] = 6, px
  // is 4 + 2 = 6 and fx is 2; with fy = 0 the weights are 8, 8, 0 and 0, half from each of two
  // blocks.
  const int32_t px = 4 * x4 + (v[0] + 2) / 4, py = 4 * y4 + (v[1] + 2) / 4;
  const int32_t fx = px & 3, fy = py & 3;
  const int32_t wts[4] = {(4 - fx) * (4 - fy), fx * (4 - fy), (4 - fx) * fy, fx * fy};
  int64_t e = 0;
  for (int k = 0; k < 4; ++k) {
    if (!wts[k]) continue;
    const int32_t sx = px + ((k & 1) ? 4 - fx : 0), sy = py + ((k & 2) ? 4 - fy : 0);
    // Must come before the division: -1 / 4 is 0 in C++, which would charge the first block for an
    // area outside the picture.
    if (sx < 0 || sy < 0) continue;
    const int32_t bx = sx / 4, by = sy / 4;
    if (bx >= w4 || by >= h4) continue;
    // Each share is rounded by itself and summed in 64 bits; the total is saturated on return.
    e += (static_cast<int64_t>(wts[k]) * refMap[by * w4 + bx] + 8) >> 4;
  }
  return static_cast<int32_t>(e > INT32_MAX ? INT32_MAX : e);
}

// Reads the map that is being filled, so the blocks above and to the left must already have their
// errors.
static int32_t IntraFrom(const int32_t* map, int32_t w4, int32_t x4, int32_t y4, bool above, bool left) {
  const int32_t ea = (above && y4 > 0) ? map[(y4 - 1) * w4 + x4] : 0;
  const int32_t el = (left && x4 > 0) ? map[y4 * w4 + x4 - 1] : 0;
  return ea > el ? ea : el;
}

int32_t IntraBlockError(const int32_t* map, int32_t w4, int32_t x4, int32_t y4, int32_t mode16) {
  return IntraFrom(map, w4, x4, y4, mode16 != 1, mode16 != 0);
}

int32_t IntraBlockErrorNxN(const int32_t* map, int32_t w4, int32_t x4, int32_t y4, int32_t mode4) {
  return IntraFrom(map, w4, x4, y4, mode4 != 1 && mode4 != 8, mode4 != 0 && mode4 != 3);
}

void BoundarySse(uint64_t* sum, const uint8_t* cur, const uint8_t* ref, int32_t x, int32_t y, int32_t rx,
                 int32_t ry, int32_t bw, int32_t bh, int32_t pitch, int32_t width, int32_t height, bool left,
                 bool top, bool right, bool bottom) {
  auto r = [&](int32_t xx, int32_t yy) {
    return static_cast<int32_t>(ref[Clamp(yy, 0, height - 1) * pitch + Clamp(xx, 0, width - 1)]);
  };
  // Unlike r, this does not clamp, so a side may be requested only where cur has samples there.
  auto c = [&](int32_t xx, int32_t yy) { return static_cast<int32_t>(cur[yy * pitch + xx]); };
  uint64_t s = 0;
  auto add = [&](int32_t d) { s += static_cast<uint64_t>(d * d); };
  for (int32_t i = 0; i < bh; ++i) {
    if (left) add(c(x - 1, y + i) - r(rx - 1, ry + i));
    if (right) add(c(x + bw, y + i) - r(rx + bw, ry + i));
  }
  for (int32_t i = 0; i < bw; ++i) {
    if (top) add(c(x + i, y - 1) - r(rx + i, ry - 1));
    if (bottom) add(c(x + i, y + bh) - r(rx + i, ry + bh));
  }
  *sum += s;
}

int32_t ConcealMismatchThreshold(int32_t width) {
  // The half in 8.5 makes the truncation round: a width of 1920 gives 16 + 8.5 = 24.5, cut to 24.
  return static_cast<int32_t>((width - 640) * 0.0125 + 8.5);
}

void CheckConcealedVector(int16_t mv[2], const FrameStore* refPic, int32_t mbX, int32_t mbY, int32_t bx, int32_t by,
                          int32_t partW, int32_t partH, const ConcealCheckParams& p, int32_t* diffX, int32_t* diffY) {
  *diffX = *diffY = 0;
  const uint8_t* types = refPic->mbInfo[kMapTypes];
  const int16_t* mvs = reinterpret_cast<const int16_t*>(refPic->mbInfo[kMapVectors]);
  const int32_t* refs = reinterpret_cast<const int32_t*>(refPic->mbInfo[kMapRefIds]);
  // Without the maps the vector stays as it is and both mismatches stay 0.
  if (!types || !mvs || !refs || p.width < 16 || p.height < 16) return;
  const int32_t mbw = p.width / 16, w4 = 4 * mbw;
  const int32_t g = p.granularity == 16 || p.granularity == 8 ? p.granularity : 4;
  // Probed sample: the partition's centre displaced by v, in the picture.
  auto probe = [&](const int64_t v[2], int32_t* x, int32_t* y) {
    *x = Clamp(static_cast<int32_t>((v[0] + 2 * partW + 64 * mbX + 16 * bx) >> 2), 0, p.width - 1);
    *y = Clamp(static_cast<int32_t>((v[1] + 2 * partH + 64 * mbY + 16 * by) >> 2), 0, p.height - 1);
  };
  // First 4x4 block of the g-granular block holding sample (x, y).
  auto block = [&](int32_t x, int32_t y) { return ((y / g) * g / 4) * w4 + (x / g) * g / 4; };
  if (p.mode == 3) {
    // A is the distance from the lost picture back to the one it repeats, D from the current
    // picture to the lost one. Stretching mv by (A + D) / D makes it reach the repeated picture:
    // with A = D = 1, 8 becomes 16.
    const int64_t A = static_cast<int64_t>(refPic->displayNum) - refPic->concealedFrom;
    const int64_t D = static_cast<int64_t>(p.currentDisplayNum) - refPic->displayNum;
    const int64_t s[2] = {Scale(A + D, mv[0], D), Scale(A + D, mv[1], D)};
    int32_t x, y;
    // Works in quarter samples: mbX 2, bx 1, partW 8 and a vector of 6 give (6 + 16 + 128 + 16) >>
    // 2 = 41.
    probe(s, &x, &y);
    if (types[(y / 16) * mbw + x / 16] <= 25) {
      mv[0] = Sat16(s[0]);
      mv[1] = Sat16(s[1]);
      *diffX = *diffY = INT32_MAX;
      return;
    }
    const int32_t b = block(x, y);
    // Computed in 64 bits because a stored reference id can be INT32_MIN, the mark for no
    // reference.
    const int64_t dSrc = static_cast<int64_t>(refPic->concealedFrom) - refs[b];
    int64_t src[2], cur[2];
    for (int c = 0; c < 2; ++c) {
      src[c] = Scale(A, mvs[2 * b + c], dSrc);
      cur[c] = Scale(A, mv[c], D);
    }
    const int64_t dx = llabs(src[0] - cur[0]), dy = llabs(src[1] - cur[1]);
    *diffX = static_cast<int32_t>(dx > INT32_MAX ? INT32_MAX : dx);
    *diffY = static_cast<int32_t>(dy > INT32_MAX ? INT32_MAX : dy);
    // Below 80 quarter samples, 20 full ones, the two estimates are averaged and added. With A = D
    // = 1, mv 8 and a source vector of 10, the result is 8 + (10 + 8) / 2 = 17. At a larger
    // mismatch mv keeps its value.
    if (dx < 80 && dy < 80)
      for (int c = 0; c < 2; ++c) mv[c] = Sat16(mv[c] + (src[c] + cur[c]) / 2);
    return;
  }
  // Mode 2: the lost picture's own extrapolated motion at the probed place.
  const int64_t v[2] = {mv[0], mv[1]};
  int32_t x, y;
  probe(v, &x, &y);
  const int32_t b = block(x, y);
  // Adds a share of the difference between mv and the stored motion. One picture after the lost
  // one u is 2, so mv 12 against a stored 8 becomes 12 + 4 / 2 = 14.
  int64_t u = static_cast<int64_t>(p.currentDisplayNum) - refPic->displayNum + 1;
  if (u == 0) u = 1;
  for (int c = 0; c < 2; ++c) mv[c] = Sat16(mv[c] + (mv[c] - mvs[2 * b + c]) / u);
}

}  // namespace TLXVC
