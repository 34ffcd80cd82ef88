// The dash applicator: splits each collected subpath into the "on"
// intervals of the dash pattern and hands each to the next stroke sink as a
// subpath of its own. Lengths are 16.16: a line's is its hypotenuse, a
// curve piece's comes from its speed at both ends taken to change linearly
// along it. Raster arena; engine mutex held; each dash spends the work
// budget.
#pragma once

#include <cstdint>

#include "engine/raster/segment_collector.h"

namespace lumora {
namespace raster {

// A stroke sink: receives one subpath at a time.
class SegmentSink {
 public:
  virtual void addSegments(const SegmentCollector& subpath) = 0;

 protected:
  ~SegmentSink() = default;
};

// The dash pattern in user space: count entries (even, at least 2; on,
// off, on, ...), their 16.16 lengths, the phase (0 <= phase < period), and
// the gap allowances: a subpath whose pattern has no gap longer than the
// allowance that applies to it is passed on undashed (hairlines use
// hairlineGap, a thick subpath of one segment capGap).
struct DashPattern {
  const Fixed* entries = nullptr;
  int32_t count = 0;
  Fixed phase = 0;
  Fixed longestGap = 0;
  Fixed hairlineGap = 0;
  Fixed capGap = 0;
  bool hairline = false;
};

class DashApplicator : public SegmentSink {
 public:
  // next and pattern are borrowed; with passThrough every subpath goes to
  // next unchanged.
  DashApplicator(RasterContext* context, SegmentSink* next, const DashPattern* pattern,
                 bool passThrough);
  void addSegments(const SegmentCollector& subpath) override;

 private:
  void startPattern();
  void emit(const SegmentCollector& from, uint32_t i, Fixed a, uint32_t j, Fixed b);

  SegmentSink* next_;
  const DashPattern* pattern_;
  bool passThrough_;
  SegmentCollector dash_;
  int32_t index_ = 0;   // the current dash entry
  int64_t left_ = 0;    // of it still to walk (16.16)
  bool on_ = true;
};

// The 16.16 length of segment s (whole) of subpath, and the parameter at
// which length x (0 <= x <= the length) of it is reached.
int64_t segmentLength(const SegmentCollector& subpath, const StrokeSegment& s);
Fixed parameterAtLength(const SegmentCollector& subpath, const StrokeSegment& s, int64_t length,
                        int64_t x);

}  // namespace raster
}  // namespace lumora
