#include "page_render.h"

#include <algorithm>
#include <cmath>

#include "engine/compositing/group_target.h"
#include "engine/content/page_drawing.h"
#include "engine/docstruct/page_boxes.h"
#include "engine/docstruct/page_tree.h"
#include "engine/runtime/error.h"

namespace pdfrender {

using namespace lumora;

namespace {

// Pixels of a length in points at dpi, rounded up (a hair below a whole
// pixel counts as that pixel).
int32_t devicePixels(double points, double dpi) {
  const double v = points * dpi / 72.0;
  if (!(v < 32767.0)) throwRuntimeError(kErrOverflow);
  const int32_t n = static_cast<int32_t>(std::ceil(v - 1e-6));
  return n < 1 ? 1 : n;
}

Fixed fixed(double v) { return static_cast<Fixed>(std::lround(v * 65536.0)); }

// Composites the page group (premultiplied colour over its alpha) onto
// white and copies it out as interleaved RGB.
void copyOut(raster::GroupTarget* page, PageImage* out) {
  const content::OutputChannels rgb;
  for (int32_t y = 0; y < out->height; ++y)
    content::pageRowOverWhite(page, y, 0, out->width,
                              out->rgb.data() + static_cast<size_t>(y) * static_cast<size_t>(out->width) * 3, rgb);
}

}  // namespace

void pageGeometry(const FixedRect& box, int32_t rotation, double dpi, int32_t* width, int32_t* height,
                  Matrix* base) {
  const double k = 1.0 / 65536, s = dpi / 72.0;
  const double x0 = box.x0 * k, y0 = box.y0 * k, x1 = box.x1 * k, y1 = box.y1 * k;
  const int32_t w = devicePixels(x1 - x0, dpi), h = devicePixels(y1 - y0, dpi);
  switch (rotation) {
    case 90:
      *width = h;
      *height = w;
      *base = Matrix{0, fixed(s), fixed(s), 0, fixed(-y0 * s), fixed(-x0 * s)};
      break;
    case 180:
      *width = w;
      *height = h;
      *base = Matrix{fixed(-s), 0, 0, fixed(s), fixed(x1 * s), fixed(-y0 * s)};
      break;
    case 270:
      *width = h;
      *height = w;
      *base = Matrix{0, fixed(-s), fixed(-s), 0, fixed(y1 * s), fixed(x1 * s)};
      break;
    default:
      *width = w;
      *height = h;
      *base = Matrix{fixed(s), 0, 0, fixed(-s), fixed(-x0 * s), fixed(y1 * s)};
      break;
  }
}

void renderPage(AppContext* context, pdf::Document* document, int32_t index, double dpi,
                content::RenderingEventSink* sink, PageImage* out, const PageOptions& options) {
  content::PageDrawing drawing;
  drawing.page = docstruct::PageTree::pageObject(document, index);
  FixedRect box;
  int32_t rotation = 0;
  docstruct::PageBoxes::pageBoxAndRotation(0, drawing.page, &box, &rotation);
  pageGeometry(box, rotation, dpi, &out->width, &out->height, &drawing.matrix);
  // Every byte is written when the page group is taken, so the bytes are
  // left unset until then (a drawing that fails first gets a white image).
  out->rgb.resize(static_cast<size_t>(out->width) * static_cast<size_t>(out->height) * 3);
  drawing.width = out->width;
  drawing.height = out->height;
  drawing.clip = IntRect{0, 0, out->width, out->height};
  drawing.sink = sink;
  drawing.smallTextThreshold = options.smallTextThreshold;
  drawing.smallImages = options.smallImages;
  drawing.fonts = options.fonts;
  // The page group goes onto white also when drawing failed.
  struct OntoWhite final : content::PageGroupSink {
    PageImage* image;
    bool taken = false;
    explicit OntoWhite(PageImage* i) : image(i) {}
    void take(raster::GroupTarget* page) override {
      copyOut(page, image);
      taken = true;
    }
  } white(out);
  try {
    content::drawPage(context, drawing, &white);
  } catch (...) {
    if (!white.taken) std::fill(out->rgb.begin(), out->rgb.end(), uint8_t{255});
    throw;
  }
}

}  // namespace pdfrender
