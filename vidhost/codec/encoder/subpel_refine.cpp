#include "codec/encoder/subpel_refine.h"

#include <initializer_list>

namespace TLXVC {

namespace {

// Ring order: (-,-), (0,-), (+,-), (+,0), (+,+), (0,+), (-,+), (-,0); 8 = no move.
const int32_t kRingX[9] = {-1, 0, 1, 1, 1, 0, -1, -1, 0};
const int32_t kRingY[9] = {-1, -1, -1, 0, 1, 1, 1, 0, 0};

const uint8_t* PlaneFor(const HalfPelPlaneSet& p, int32_t fx, int32_t fy) {
  if (fx == 0) return fy == 0 ? p.full : p.v;
  return fy == 0 ? p.h : p.hv;
}

// Block at quarter position (qx, qy) (absolute, picture origin): the two
// planes whose average is the sample (H.264 8.4.2.2.1), at the block origin.
void QuarterPlanes(const HalfPelPlaneSet& p, int32_t stride, int32_t qx, int32_t qy, const uint8_t** a,
                   const uint8_t** b) {
  const int32_t x = qx >> 2, y = qy >> 2, fx = qx & 3, fy = qy & 3;
  const intptr_t base = static_cast<intptr_t>(y) * stride + x;
  if ((fx & 1) && (fy & 1)) {
    *a = p.h + base + (fy == 3 ? stride : 0);
    *b = p.v + base + (fx == 3 ? 1 : 0);
  } else if (fx & 1) {
    *a = PlaneFor(p, fx == 1 ? 0 : 2, fy) + base;
    *b = PlaneFor(p, fx == 1 ? 2 : 0, fy) + base + (fx == 3 ? 1 : 0);
  } else if (fy & 1) {
    *a = PlaneFor(p, fx, fy == 1 ? 0 : 2) + base;
    *b = PlaneFor(p, fx, fy == 1 ? 2 : 0) + base + (fy == 3 ? stride : 0);
  } else {
    *a = *b = PlaneFor(p, fx, fy) + base;
  }
}

}  // namespace

void RefineSubsample(const RefineBlock& b, int32_t blockX, int32_t blockY, int32_t width, int32_t height,
                     int32_t costSoFar) {
  MotionSearchState* s = b.search;
  if (b.speed > 14) return;
  const DspTable& dsp = InitializedDsp();
  const int32_t cls = width >> 3;
  const int32_t px = 16 * b.mbX + blockX, py = 16 * b.mbY + blockY;
  const uint8_t* src = b.srcY + blockY * 32 + blockX;
  auto cost = [&](int32_t vx, int32_t vy, int32_t d) {
    return 16 * d + b.lambda * (s->Bits(vx - s->predX) + s->Bits(vy - s->predY));
  };
  // The costs of a ring of neighbours `step` apart around (cx, cy): the
  // vector bits of its three columns and three rows are looked up once.
  // When all three columns and rows are within the length table, it is
  // read without the range check.
  auto ringCost = [&](int32_t cx, int32_t cy, int32_t step, const uint16_t ring[8], int32_t out[8]) {
    int32_t bx[3], by[3];
    const int32_t dx = cx - step - s->predX, dy = cy - step - s->predY, n = s->mvBitsHalf;
    if (dx >= -n && dx + 2 * step < n && dy >= -n && dy + 2 * step < n) {
      for (int32_t i = 0; i < 3; ++i) {
        bx[i] = s->mvBits[dx + i * step];
        by[i] = s->mvBits[dy + i * step];
      }
    } else {
      for (int32_t i = 0; i < 3; ++i) {
        bx[i] = s->Bits(dx + i * step);
        by[i] = s->Bits(dy + i * step);
      }
    }
    for (int32_t k = 0; k < 8; ++k) out[k] = 16 * ring[k] + b.lambda * (bx[kRingX[k] + 1] + by[kRingY[k] + 1]);
  };
  // Planes at the block's own position.
  const intptr_t at = static_cast<intptr_t>(py) * b.planeStride + px;
  const HalfPelPlaneSet local = {b.planes.full + at, b.planes.h + at, b.planes.v + at, b.planes.hv + at};
  uint16_t ring[8];
  dsp.sadHalfPelRing[cls](src, &local, b.planeStride, height, s->bestX, s->bestY, ring);
  int32_t best = 8, bestCost = s->bestCost;
  int32_t costs[8];
  ringCost(s->bestX, s->bestY, 2, ring, costs);
  for (int32_t k = 0; k < 8; ++k) {
    const int32_t c = costs[k];
    if (c < bestCost) {
      bestCost = c;
      best = k;
    }
  }
  int32_t hx = s->bestX + 2 * kRingX[best], hy = s->bestY + 2 * kRingY[best];
  int32_t fx = hx, fy = hy, fcost = bestCost;
  if (b.metricKind != 1) {
    dsp.sadQuarterPelRing[cls](src, &local, b.planeStride, height, hx, hy, ring);
    ringCost(hx, hy, 1, ring, costs);
    for (int32_t k = 0; k < 8; ++k) {
      const int32_t c = costs[k];
      if (c < fcost) {
        fcost = c;
        fx = hx + kRingX[k];
        fy = hy + kRingY[k];
      }
    }
  } else {
    // SATD: measure the half position again, and quarter positions only when
    // it is close to the best cost met so far.
    auto measure = [&](int32_t vx, int32_t vy) {
      const uint8_t* pa;
      const uint8_t* pb;
      QuarterPlanes(b.planes, b.planeStride, vx + 4 * px, vy + 4 * py, &pa, &pb);
      const int32_t d = pa == pb ? dsp.satd[cls](src, 32, pa, b.planeStride, height)
                                 : dsp.satdAvg[cls](src, 32, pa, pb, b.planeStride, height);
      const int64_t c = cost(vx, vy, d);
      return static_cast<int32_t>(c > 0x7FFFFFF ? 0x7FFFFFF : c);
    };
    const int32_t l = measure(hx, hy);
    fcost = l;
    const int64_t limit = static_cast<int64_t>(costSoFar) * 9 / 8;
    if (l < limit) {
      int32_t bi = 8;
      for (int32_t k : {1, 3, 5, 7}) {
        const int32_t c = measure(hx + kRingX[k], hy + kRingY[k]);
        if (c < fcost) {
          fcost = c;
          bi = k;
        }
      }
      if (bi != 8) {
        const int32_t h = bi;
        const int32_t d1 = (h + 7) % 8;
        int32_t c = measure(hx + kRingX[d1], hy + kRingY[d1]);
        if (c < fcost) {
          fcost = c;
          bi = d1;
        }
        const int32_t d2 = (bi + 1) % 8;
        c = measure(hx + kRingX[d2], hy + kRingY[d2]);
        if (c < fcost) {
          fcost = c;
          bi = d2;
        }
      }
      fx = hx + kRingX[bi];
      fy = hy + kRingY[bi];
    }
  }
  s->bestX = static_cast<int16_t>(fx);
  s->bestY = static_cast<int16_t>(fy);
  s->bestCost = fcost;
  s->bestBits = s->Bits(fx - s->predX) + s->Bits(fy - s->predY);
}

}  // namespace TLXVC
