// One page's content drawn into a page group: the pass every page paint
// shares (the host renderer's tiles and pdfrender's whole pages). The page
// group is isolated, knockout when the page's transparency Group says so,
// transparent until painted; the caller takes its pixels before the pass
// ends. At every painting operation the pass asks the caller's hook
// whether to go on (the hook throws to stop). Engine mutex held.
#pragma once

#include <cstdint>

#include "engine/compositing/group_target.h"
#include "engine/content/rendering_handler.h"
#include "engine/store/pdf/handle.h"

namespace lumora {
namespace pdf {
class FontCache;
}
namespace content {

class ContentCache;
class SmallImageCache;

// Called by the pass at every painting operation; may throw to end it.
class PaintHook {
 public:
  virtual void keepGoing() = 0;

 protected:
  ~PaintHook() = default;
};

// Receives the page group once drawing ended (also when it failed).
class PageGroupSink {
 public:
  virtual void take(raster::GroupTarget* page) = 0;

 protected:
  ~PageGroupSink() = default;
};

struct PageDrawing {
  pdf::ObjectHandle page;                // the page dictionary
  Matrix matrix = Matrix::identity();    // user space to the group's pixels
  int32_t width = 0, height = 0;         // the group: pixels 0..width x 0..height
  IntRect clip{0, 0, 0, 0};              // painting stays inside (group pixels)
  ContentCache* cache = nullptr;         // null: one for this drawing
  PaintHook* hook = nullptr;             // null: never asked
  RenderingEventSink* sink = nullptr;    // rendering events (null: dropped)
  int32_t smallTextThreshold = 0;        // text under this many device pixels as bars (0: glyphs)
  SmallImageCache* smallImages = nullptr;  // borrowed; null: one for this drawing
  pdf::FontCache* fonts = nullptr;       // the document's, borrowed; null: one for this drawing
  int32_t* operatorCount = nullptr;      // grows by the operators replayed when the drawing succeeds
};

// Whether the page's Group asks for a knockout page group: K of a
// transparency group (runtime error 2 when K is not a boolean).
bool pageGroupKnockout(const pdf::ObjectHandle& page);

// Where one output pixel keeps its colour: bytes a pixel, and the byte
// offsets of red, green and blue, or of gray (gray >= 0: one gray byte
// instead). Other bytes of a pixel are never written.
struct OutputChannels {
  int32_t bytes = 3;
  int32_t red = 0, green = 1, blue = 2;
  int32_t gray = -1;
};

// Writes pixels x0..x1 of row y of a page group (premultiplied colour over
// its alpha, as drawPage makes it) over opaque white into out, the pixel of
// x0 first.
void pageRowOverWhite(const raster::GroupTarget* page, int32_t y, int32_t x0, int32_t x1, uint8_t* out,
                      const OutputChannels& channels);

// Draws the page into a new DeviceRGB page group and hands it to out; errors of the
// content (and of the hook) pass through after out took the group.
void drawPage(AppContext* context, const PageDrawing& drawing, PageGroupSink* out);

}  // namespace content
}  // namespace lumora
