/*
 * Estimates motion for a lost picture from the maps stored with a reference picture. Configure
 * sets the grid, from which EstimateVector and MedianFilter derive the same step s, the number of
 * map cells one block spans (16 / 4 = 4). EstimateVector yields one vector at a time, MedianFilter
 * smooths a whole field in the caller's array, and CopyPicture works on samples and ignores the
 * configured values.
 */
#include "codec/common/motion_field.h"

#include <climits>
#include <algorithm>
#include <vector>

#include "codec/kernels/dsp_table.h"

namespace TLXVC {

void MotionFieldEstimator::Configure(int32_t mode, int32_t granularity, int32_t filterVectors, int32_t unit) {
  mode_ = mode;
  // Values other than 16 and 8 fall back to 4. Together with the unit fallback below this keeps
  // the later divisions by unit_ away from zero.
  granularity_ = (granularity == 16 || granularity == 8) ? granularity : 4;
  filterVectors_ = filterVectors;
  unit_ = unit > 0 ? unit : 4;
}

// Returns 0 on every path; absent maps or a block past the right or bottom edge leave the zero
// vector in out.
int32_t MotionFieldEstimator::EstimateVector(int16_t out[2], int32_t bx, int32_t by, const FrameStore* ref,
                                             int32_t wantedRef) const {
  out[0] = out[1] = 0;
  if (!ref || !ref->mbInfo[kMapTypes] || !ref->mbInfo[kMapVectors] || !ref->mbInfo[kMapRefIds]) return 0;
  const uint8_t* types = ref->mbInfo[kMapTypes];
  const int16_t* mvs = reinterpret_cast<const int16_t*>(ref->mbInfo[kMapVectors]);
  const int32_t* refs = reinterpret_cast<const int32_t*>(ref->mbInfo[kMapRefIds]);
  const int32_t mbw = context_->width / 16, W = 4 * mbw, H = 4 * (context_->height / 16);
  const int32_t s = granularity_ / unit_ > 0 ? granularity_ / unit_ : 1;
  const int32_t x0 = bx * s, y0 = by * s;
  if (x0 >= W || y0 >= H) return 0;
  // Types are stored per macroblock but vectors and ids per 4x4 block, so only this lookup divides
  // by 4.
  auto inter = [&](int32_t x, int32_t y) { return types[(y / 4) * mbw + x / 4] > 25; };
  auto accepted = [&](int32_t x, int32_t y) { return wantedRef == INT32_MIN || refs[y * W + x] == wantedRef; };
  if (inter(x0, y0) && accepted(x0, y0)) {
    out[0] = mvs[2 * (y0 * W + x0)];
    out[1] = mvs[2 * (y0 * W + x0) + 1];
    return 0;
  }
  // Directions: 0 left, 1 right, 2 up, 3 down.
  const int32_t ddx[4] = {-1, 1, 0, 0}, ddy[4] = {0, 0, -1, 1};
  int32_t dist[4] = {0, 0, 0, 0};
  int32_t vx[4] = {0, 0, 0, 0}, vy[4] = {0, 0, 0, 0};
  for (int d = 0; d < 4; ++d) {
    int32_t x = x0, y = y0, travelled = 0;
    while (true) {
      x += ddx[d] * s;
      y += ddy[d] * s;
      travelled += s;
      if (x < 0 || y < 0 || x >= W || y >= H) break;
      if (inter(x, y)) {
        if (accepted(x, y)) {
          dist[d] = travelled;
          vx[d] = mvs[2 * (y * W + x)];
          vy[d] = mvs[2 * (y * W + x) + 1];
        }
        // The nearest inter block ends the walk even if its reference id was refused; dist then
        // stays 0, which marks the direction as empty.
        break;
      }
    }
  }
  // Donors for an empty direction, the opposite side first.
  const int32_t alt[4][3] = {{1, 3, 2}, {0, 2, 3}, {3, 0, 1}, {2, 0, 1}};
  for (int d = 0; d < 4; ++d) {
    if (dist[d]) continue;
    bool found = false;
    for (int k = 0; k < 3 && !found; ++k) {
      const int32_t a = alt[d][k];
      if (dist[a]) {
        dist[d] = dist[a];
        vx[d] = vx[a];
        vy[d] = vy[a];
        found = true;
      }
    }
    // Reached only when all four directions are empty: distance 1 keeps the divisors nonzero and
    // the zero vectors give a zero result.
    if (!found) dist[d] = 1;
  }
  const int32_t dl = dist[0], dr = dist[1], du = dist[2], dd = dist[3];
  for (int c = 0; c < 2; ++c) {
    const int32_t* v = c == 0 ? vx : vy;
    // Each side is weighted by the distance of the other, so the nearer counts more: dl 4, dr 12
    // with components 8 and 0 give 96 / 16 = 6.
    const int64_t hz = (static_cast<int64_t>(dr) * v[0] + static_cast<int64_t>(dl) * v[1]) / (dl + dr);
    const int64_t vt = (static_cast<int64_t>(dd) * v[2] + static_cast<int64_t>(du) * v[3]) / (du + dd);
    // The axis with the shorter span weighs more: hz 6 over span 16 and vt 2 over span 8 give (32
    // + 48) / 24 = 3.
    const int64_t r = (vt * (dl + dr) + hz * (du + dd)) / (dl + dr + du + dd);
    out[c] = static_cast<int16_t>(r < -32768 ? -32768 : r > 32767 ? 32767 : r);
  }
  return 0;
}

int32_t MotionFieldEstimator::MedianFilter(int16_t* vectors, int32_t w, int32_t h, int32_t window) const {
  if (!vectors || w <= 0 || h <= 0 || window < 1) return kErrArgument;
  const int32_t s = granularity_ / unit_ > 0 ? granularity_ / unit_ : 1;
  // Results go to a copy so that later medians still read unfiltered neighbours.
  std::vector<int16_t> scratch(vectors, vectors + 2 * w * h);
  const int32_t half = window / 2;
  std::vector<int32_t> xs, ys;
  // Reflects without repeating the border: for n = 4, -1 becomes 1 and 4 becomes 2. The last clamp
  // covers fields narrower than the window.
  auto mirror = [](int32_t v, int32_t n) {
    if (v < 0) v = -v;
    if (v >= n) v = 2 * (n - 1) - v;
    return v < 0 ? 0 : v >= n ? n - 1 : v;
  };
  for (int32_t by = 0; by < h; by += s)
    for (int32_t bx = 0; bx < w; bx += s) {
      xs.clear();
      ys.clear();
      for (int32_t j = -half; j <= half; ++j)
        for (int32_t i = -half; i <= half; ++i) {
          const int32_t x = mirror(bx + i * s, w), y = mirror(by + j * s, h);
          xs.push_back(vectors[2 * (y * w + x)]);
          ys.push_back(vectors[2 * (y * w + x) + 1]);
        }
      for (auto* list : {&xs, &ys}) {
        // Sorting stops once the middle element is in place, which is all the median needs.
        const size_t mid = list->size() / 2;
        for (size_t a = 0; a <= mid; ++a)
          for (size_t b = a + 1; b < list->size(); ++b)
            if ((*list)[b] < (*list)[a]) std::swap((*list)[a], (*list)[b]);
      }
      const int16_t mx = static_cast<int16_t>(xs[xs.size() / 2]), my = static_cast<int16_t>(ys[ys.size() / 2]);
      for (int32_t y = by; y < by + s && y < h; ++y)
        for (int32_t x = bx; x < bx + s && x < w; ++x) {
          scratch[2 * (y * w + x)] = mx;
          scratch[2 * (y * w + x) + 1] = my;
        }
    }
  std::copy(scratch.begin(), scratch.end(), vectors);
  return kOk;
}

void MotionFieldEstimator::CopyPicture(FrameStore* dst, const FrameStore* src) const {
  if (!dst || !src || !dst->luma || !src->luma || !dst->cb || !src->cb || !dst->cr || !src->cr) return;
  const DspTable& dsp = InitializedDsp();
  const int32_t w = context_->width, h = context_->height, s = context_->stride;
  // One stride serves all three planes, so chroma rows lie as far apart as luma rows.
  dsp.planeTransform(src->luma, dst->luma, w, h, s, s, 0);
  dsp.planeTransform(src->cb, dst->cb, w / 2, h / 2, s, s, 0);
  dsp.planeTransform(src->cr, dst->cr, w / 2, h / 2, s, s, 0);
}

}  // namespace TLXVC
