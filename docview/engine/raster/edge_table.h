// The exact-area scan converter: a path transformed to device space becomes
// y-monotone line edges (cubics are cut at their x and y extrema and stepped
// into chords), and every pixel row is cut into bands at the y values where
// edges start, end or cross, so that inside a band every edge is straight
// and ordered; the spans between edges that the fill rule makes inside add
// the exact area of each pixel they cover. A row whose bands would cost more
// than kRowWorkLimit (thousands of edges crossing each other, or starting
// and ending inside it) is sampled instead on kRowSamples lines, each exact
// in x. A row's result is a run list (empty, full, partial) and a coverage
// byte per partial pixel.
// Raster arena; engine mutex held; building and rows spend the work budget.
#pragma once

#include <cstdint>

#include "engine/compositing/pixel_source.h"
#include "engine/paths/path_points.h"
#include "engine/runtime/geometry.h"

namespace lumora {
namespace raster {

// A straight edge in 16.16 device pixels, top end first.
struct ScanEdge {
  Fixed xTop, yTop, xBottom, yBottom;
  int32_t winding;  // +1 drawn towards larger y, -1 otherwise
  int64_t slope;    // dx / dy in 32.32
};

// Crossing of two edges inside a band: edgeA is left of edgeB at the band's
// top. kind 4 inside the band or at its bottom, 5 at its top.
struct CrossingEvent {
  int32_t edgeA;
  int32_t edgeB;
  Fixed y;
  int32_t reserved[2];
  int32_t kind;
};

// Orders crossings by y; at equal y a kind-5 record sorts after the other
// (equal kinds compare equal). For sortWithContext.
int compareCrossings(const void* a, const void* b, void* context);

// Work of one row by bands (edges per band, crossings times edges, cuts
// times active edges) past which the row is sampled; and the samples.
constexpr int64_t kRowWorkLimit = int64_t{1} << 20;
constexpr int32_t kRowSamples = 16;
// Crossings of one band done by crossings: n edges have at most n (n - 1) / 2,
// and with more than this many they pass kRowWorkLimit.
constexpr uint32_t kMaxBandCrossings = 8192;

// Row result: consecutive runs, each from the previous run's end to xEnd.
struct CoverageRun {
  enum Kind : int32_t { kEmpty = 0, kFull = 1, kPartial = 2 };
  int32_t kind;
  int32_t xEnd;
  int32_t value;  // the 16.16 coverage a partial run began with, or -1: per pixel
                  // (its bytes are in the row either way)
};

// The run holding x among a row's runs, the last of which ends at INT32_MAX,
// from the last answer current: mostly the run after it, else searched from
// the first run when x lies before it.
inline const CoverageRun* findCoverageRun(const CoverageRun* runs, const CoverageRun* current, int32_t x) {
  const CoverageRun* run = current;
  if (x >= run->xEnd) {
    do ++run;
    while (run->xEnd <= x);
  } else if (run != runs && x < run[-1].xEnd) {
    run = runs;
    while (run->xEnd <= x) ++run;
  }
  return run;
}

class EdgeTable {
 public:
  // clip in whole pixels: nothing outside it is produced. fillRule 0 is
  // non-zero winding, anything else even-odd.
  EdgeTable(RasterContext* context, const IntRect& clip, int32_t fillRule);

  // Files the path [begin, end) through matrix (path space to device
  // pixels): subpaths are closed, curves cut into monotone pieces. Sets
  // firstRow / lastRow to the rows that can have coverage.
  void build(ArenaPathPointList::Iterator begin, ArenaPathPointList::Iterator end,
             const Matrix& matrix);
  // One piece in device space (a line, or a cubic start, c1, c2, end).
  void addLine(const FixedPoint& a, const FixedPoint& b);
  void addCubic(const FixedPoint& p0, const FixedPoint& p1, const FixedPoint& p2,
                const FixedPoint& p3);

  // Computes the runs of row y (rows go forward; an earlier row starts the
  // sweep again) and writes the coverage byte of every pixel of its partial
  // runs into bytes, indexed by column from the clip's x0.
  void renderRow(int32_t y, uint8_t* bytes);

  // Area of one straight passage through a band of height h (16.16) right
  // of the edge (isLeft) or left of it, added to the coverage of the
  // columns it crosses inside the clip.
  void accumulateEdgeCoverage(Fixed xa, Fixed xb, Fixed h, bool isLeft);

  const CoverageRun* runs() const { return runs_.begin; }
  uint32_t runCount() const { return runs_.count; }
  int32_t clipX0() const { return clip_.x0; }

  int32_t firstRow = 0;
  int32_t lastRow = 0;
  uint8_t empty = 0;
  uint32_t edgeCount() const { return edges_.count; }

 private:
  void addMonotoneCubic(const Fixed* xs, const Fixed* ys);
  // band_ = the active edges spanning [top, bottom].
  void collectBand(Fixed top, Fixed bottom);
  // x of band_ at top and bottom; order_ = two copies of band_'s indices
  // ordered by x at top (ties by x at bottom).
  void orderBand(Fixed top, Fixed bottom);
  // Whether the bands between the row's nCuts cuts, with their crossings,
  // stay within kRowWorkLimit.
  bool bandsFit(uint32_t nCuts);
  void processBand(Fixed top, Fixed bottom);
  // The spans between band_[order[0..count)] that the fill rule makes
  // inside, over [top, bottom]; xAtTop / xAtBottom (indexed like band_, or
  // null) hold the edges' x there.
  void spanBand(Fixed top, Fixed bottom, const int32_t* order, uint32_t count,
                const Fixed* xAtTop, const Fixed* xAtBottom);
  // A row in which every active edge spans [top, bottom]: when, in x order,
  // no two of them cross and the spans' columns follow each other without
  // sharing one, writes the runs and partial bytes straight from the spans
  // and returns true; else leaves the row to the bands. steady: the row
  // above was such a row with the same edges.
  bool spanOrderedRow(Fixed top, Fixed bottom, uint8_t* bytes, bool steady);
  // A row with cuts inside it whose active edges join into chains from its
  // top to its bottom (each edge starting inside the row continues one that
  // ends there at the same point, drawn the same way): when, in x order, no
  // two chains cross in any band and the spans' columns follow each other,
  // writes the runs and partial bytes straight from the chains' band pieces
  // and returns true; else leaves the row to the bands.
  bool spanChainedRow(Fixed top, Fixed bottom, uint32_t nCuts, uint8_t* bytes);
  // spanChainedRow's work, with the number of cuts (a constant or not).
  template <typename Cuts>
  bool spanChains(Fixed top, Fixed bottom, Cuts cutCount, uint8_t* bytes);
  // The band's edges taken from the x order: when none of them cross inside
  // it, spans the band by that order and returns true (also for a band of
  // fewer than two edges); else leaves it to processBand.
  bool spanOrderedBand(Fixed top, Fixed bottom);
  void sampleRow(Fixed top);
  void clearRow();
  void addFull(int32_t c0, int32_t c1, Fixed h);
  void finishRow(uint8_t* bytes);
  void touch(int32_t rel) {
    if (!marked_[rel]) {
      marked_[rel] = 1;
      touched_.begin[touched_.count++] = rel;  // room for every column was given
    }
  }

  RasterContext* context_;
  IntRect clip_;
  uint8_t evenOdd_;
  ArenaList<ScanEdge> edges_;
  uint32_t nextEdge_ = 0;
  ArenaList<int32_t> active_;    // edge indices touching the current row
  ArenaList<int32_t> xOrder_;    // the same edges, in their x order of the last ordered row
  Fixed activeBottom_ = kFixedMin;  // the least yBottom of active_ (kFixedMin: unknown)
  ArenaList<int32_t> band_;      // edge indices spanning the current band
  ArenaList<int32_t> slots_;     // their slots in xOrder_ (an ordered band)
  ArenaList<Fixed> xTop_;        // x of band_ entries at the band's top
  ArenaList<Fixed> xBottom_;     // and bottom
  ArenaList<Fixed> xMid_;        // and where they are ordered anew
  ArenaList<int32_t> order_;
  ArenaList<Fixed> chainX_;      // a chained row's chains' x at its cuts, chain by chain
  ArenaList<Fixed> cuts_;
  ArenaList<CrossingEvent> crossings_;
  ArenaList<CoverageRun> runs_;
  struct SamplePoint {
    Fixed x;
    int32_t winding;
  };
  ArenaList<SamplePoint> samples_;  // edges met by one sample line of a sampled row
  // Per edge: the y at which orderBand last worked out its x, and that x.
  Fixed* lastY_ = nullptr;
  Fixed* lastX_ = nullptr;
  // The last ordered row's spans as pairs of positions in the x order, and
  // their count; orderedRow_ is that row while it is the last one rendered.
  int32_t* rowSpans_ = nullptr;
  uint32_t spanCount_ = 0;
  int32_t orderedRow_ = INT32_MIN;
  int32_t* coverage_ = nullptr;  // per clip column
  int32_t* full_ = nullptr;      // per clip column + 1: differences of full-band runs
  uint8_t* marked_ = nullptr;    // per clip column + 1: listed in touched_
  ArenaList<int32_t> touched_;   // columns (relative) with coverage or a difference
  int32_t width_ = 0;
  int32_t lastRendered_ = INT32_MIN;
};

}  // namespace raster
}  // namespace lumora
