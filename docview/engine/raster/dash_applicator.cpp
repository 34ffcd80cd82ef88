/*
 * Walks a subpath by length against the dash pattern and copies the on intervals, as ranges of
 * segments and parameters, into a scratch collector for the next sink. The position in the pattern
 * carries over between segments and is reset for each dashed subpath. One collector serves all the
 * dashes, so the sink must take what it needs before returning.
 */
#include "engine/raster/dash_applicator.h"

#include <cmath>

#include "engine/raster/stroker.h"

namespace lumora {
namespace raster {

namespace {

constexpr int64_t kOne = 65536;

// End speeds of a whole cubic piece: |3 (c1 - p0)| and |3 (p1 - c2)|,
// raised together to the chord's length where their mean falls short of it
// (the arc is never shorter than its chord).
void endSpeeds(const SegmentCollector& c, const StrokeSegment& s, int64_t* s0, int64_t* s1) {
  const FixedPoint& p0 = c.point(s, 0);
  const FixedPoint& c1 = c.point(s, 1);
  const FixedPoint& c2 = c.point(s, 2);
  const FixedPoint& p1 = c.point(s, 3);
  *s0 = 3 * fixedHypot(static_cast<int64_t>(c1.x) - p0.x, static_cast<int64_t>(c1.y) - p0.y);
  *s1 = 3 * fixedHypot(static_cast<int64_t>(p1.x) - c2.x, static_cast<int64_t>(p1.y) - c2.y);
  const int64_t chord = fixedHypot(static_cast<int64_t>(p1.x) - p0.x, static_cast<int64_t>(p1.y) - p0.y);
  const int64_t sum = *s0 + *s1;
  // With a chord of 100 and speeds 30 and 90, the sum 120 is below 200, so they become 50 and 150:
  // the mean is now the chord and the ratio is kept.
  if (sum >= 2 * chord) return;
  if (sum == 0) {
    *s0 = *s1 = chord;
    return;
  }
  *s0 = static_cast<int64_t>(static_cast<double>(*s0) * (2.0 * static_cast<double>(chord)) / static_cast<double>(sum));
  *s1 = 2 * chord - *s0;
}

// A segment's length and, for a curve, its end speeds.
struct Measure {
  int64_t length;
  int64_t s0, s1;
};

Measure measure(const SegmentCollector& c, const StrokeSegment& s) {
  Measure m{0, 0, 0};
  if (s.kind != kSegmentCurve) {
    const FixedPoint& a = c.point(s, 0);
    const FixedPoint& b = c.point(s, 1);
    m.length = fixedHypot(static_cast<int64_t>(b.x) - a.x, static_cast<int64_t>(b.y) - a.y);
    return m;
  }
  endSpeeds(c, s, &m.s0, &m.s1);
  m.length = (m.s0 + m.s1) / 2;
  return m;
}

Fixed parameterOf(const StrokeSegment& s, const Measure& m, int64_t x) {
  const int64_t length = m.length;
  if (x <= 0 || length <= 0) return 0;
  if (x >= length) return static_cast<Fixed>(kOne);
  if (s.kind != kSegmentCurve) return static_cast<Fixed>(x * kOne / length);
  // Speed s0 + (s1 - s0) t covers s0 t + (s1 - s0) t^2 / 2 by t; the root of
  // that = x in its stable form.
  const double a = static_cast<double>(m.s0), b = static_cast<double>(m.s1), d = static_cast<double>(x);
  // For speeds 50 and 150 and x = 50, disc is 12500 and t is 100 / (50 + 111.8) = 0.618: past the
  // middle at half the length, as the curve starts slowly. Equal speeds need no special case in
  // this form.
  const double disc = std::fmax(0.0, a * a + 2.0 * (b - a) * d);
  const double denominator = a + std::sqrt(disc);
  const double t = denominator > 0 ? 2.0 * d / denominator : 0.0;
  if (!(t > 0)) return 0;
  if (t >= 1) return static_cast<Fixed>(kOne);
  return static_cast<Fixed>(roundToInteger(t * 65536.0));
}

}  // namespace

int64_t segmentLength(const SegmentCollector& c, const StrokeSegment& s) { return measure(c, s).length; }

Fixed parameterAtLength(const SegmentCollector& c, const StrokeSegment& s, int64_t length, int64_t x) {
  Measure m = measure(c, s);
  m.length = length;
  return parameterOf(s, m, x);
}

DashApplicator::DashApplicator(RasterContext* context, SegmentSink* next, const DashPattern* pattern,
                               bool passThrough)
    : next_(next), pattern_(pattern), passThrough_(passThrough), dash_(context, nullptr, nullptr) {}

void DashApplicator::startPattern() {
  int64_t phase = pattern_->phase;
  index_ = 0;
  on_ = true;
  // Entries 3 and 2 with phase 4 skip the 3 and start in the gap with 1 left. A phase equal to an
  // entry uses it up, so the pattern starts on the next one.
  while (phase >= pattern_->entries[index_]) {
    phase -= pattern_->entries[index_];
    index_ = (index_ + 1) % pattern_->count;
    on_ = !on_;
  }
  left_ = pattern_->entries[index_] - phase;
}

void DashApplicator::emit(const SegmentCollector& from, uint32_t i, Fixed a, uint32_t j, Fixed b) {
  dash_.copyRange(from, i, a, j, b);
  from.context()->spend(8);
  next_->addSegments(dash_);
}

void DashApplicator::addSegments(const SegmentCollector& subpath) {
  const uint32_t n = subpath.count();
  if (n == 0) return;
  if (passThrough_) {
    next_->addSegments(subpath);
    return;
  }
  if (pattern_->hairline || n == 1) {
    const Fixed allowance = pattern_->hairline ? pattern_->hairlineGap : pattern_->capGap;
    if (pattern_->longestGap <= allowance) {
      next_->addSegments(subpath);
      return;
    }
  }
  // The pattern starts afresh at the phase for every subpath.
  startPattern();
  uint32_t startSegment = 0;
  Fixed startT = subpath.segment(0).t0;
  for (uint32_t s = 0; s < n; ++s) {
    const StrokeSegment& seg = subpath.segment(s);
    const Measure m = measure(subpath, seg);
    const int64_t length = m.length;
    int64_t pos = 0;
    // An entry ending exactly at the segment's end is not closed here: left_ falls to 0 and the
    // switch comes at parameter 0 of the next segment that has length.
    while (length - pos > left_) {
      pos += left_;
      const Fixed t = parameterOf(seg, m, pos);
      if (on_) emit(subpath, startSegment, startT, s, t);
      index_ = (index_ + 1) % pattern_->count;
      left_ = pattern_->entries[index_];
      on_ = !on_;
      if (on_) {
        startSegment = s;
        startT = t;
      }
    }
    // Dash 5 and gap 3 over segments of 7 and 4: the first leaves 1 of the gap, so the next dash
    // starts 1 into the second and has 2 left at its end.
    left_ -= length - pos;
  }
  // A dash still open here is cut at the subpath's end; it is not joined to the first dash.
  if (on_) emit(subpath, startSegment, startT, n - 1, subpath.segment(n - 1).t1);
}

}  // namespace raster
}  // namespace lumora
