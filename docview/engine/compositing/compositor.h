// The compositor's pull of a source graph into destination planes: the pass
// record, the plane writer that drives rows and clips runs, and
// Compositor::createLayer. Engine mutex held; raster arena of the caller.
#pragma once

#include <cstdint>

#include "engine/compositing/clip_region.h"
#include "engine/compositing/pixel_source.h"
#include "engine/compositing/raster_buffer.h"
#include "engine/compositing/span_writer.h"

namespace lumora {
namespace raster {

// Everything one pull allocates, in its arena scope. Its destructor runs
// when the scope is released (normally or by an error) and clears the marks
// the pass set on the source graph.
struct PassRecord {
  PassRecord(RasterContext* context, PixelSource* source, ClipRegion* clip);
  ~PassRecord();
  PassRecord(const PassRecord&) = delete;
  PassRecord& operator=(const PassRecord&) = delete;

  RowCollector collector;
  PlaneSet destination;
  ClipRegion* clip;
  PixelSource* source;
};

// Drives the rows of one pull: steps cursors and row sources, clips runs
// and writes each run through the writer of the source's active plane set.
class PlaneWriter {
 public:
  static PlaneWriter* create(RasterContext* context, const PaintBox& box, PassRecord* pass,
                             PixelSource* source);
  void setRow(int32_t y);
  void nextRow();
  // Handles the run starting at x; returns its end.
  int32_t run(int32_t x, int32_t xEnd);

  PassRecord* pass;
  RasterContext* context;
  MemoryContext* arena;
  SpanWriter* writers;  // one per plane set of the source
  // Every plane set's writer fills or copies shape bytes.
  bool shapeBytesOnly;
};

struct Compositor {
  // Pulls source over box into destination (shape, alpha, colour, any null)
  // through clip (null: none). Rows already written stay written when an
  // error unwinds; the source graph's marks are cleared either way.
  static void createLayer(RasterContext* context, PaintBox box,
                          const PlaneDescriptor* const destination[3], ClipRegion* clip,
                          PixelSource* source);
};

}  // namespace raster
}  // namespace lumora
