#include "page_render.h"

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

// One row of premultiplied colour (pixels Pixel bytes apart, components
// Step bytes apart) over its alpha (alphaStep bytes apart, 0: opaque) onto
// white.
// The row is white already: transparent pixels are skipped, opaque ones
// copied.
template <int32_t Pixel, int32_t Step>
void rowOntoWhite(uint8_t* row, const uint8_t* p, const uint8_t* alpha, int32_t alphaStep, int32_t width) {
  for (int32_t x = 0; x < width; ++x, p += Pixel, alpha += alphaStep, row += 3) {
    const int32_t a = *alpha;
    if (a == 0) continue;
    const int32_t white = 255 - a;
    const int32_t r = p[0] + white, g = p[Step] + white, b = p[2 * Step] + white;
    row[0] = static_cast<uint8_t>(r > 255 ? 255 : r);
    row[1] = static_cast<uint8_t>(g > 255 ? 255 : g);
    row[2] = static_cast<uint8_t>(b > 255 ? 255 : b);
  }
}

// Composites the page group (premultiplied colour over its alpha) onto
// white and copies it out as interleaved RGB.
void copyOut(raster::GroupTarget* page, PageImage* out) {
  const raster::PlaneDescriptor* c = page->writePlanes[2];
  const raster::PlaneDescriptor* a = page->writePlanes[1];
  const int32_t step = c->layout->componentStep;
  const int32_t pixel = c->layout->pixelStep;
  const int32_t alphaStep = a != nullptr ? a->layout->pixelStep : 0;
  static const uint8_t kOpaque = 255;
  for (int32_t y = 0; y < out->height; ++y) {
    uint8_t* row = out->rgb.data() + static_cast<size_t>(y) * static_cast<size_t>(out->width) * 3;
    const uint8_t* p = c->pixel(0, y);
    const uint8_t* alpha = a != nullptr ? a->pixel(0, y) : &kOpaque;
    if (pixel == 4 && (step == 1 || step == -1)) {
      if (step == 1) rowOntoWhite<4, 1>(row, p, alpha, alphaStep, out->width);
      else rowOntoWhite<4, -1>(row, p, alpha, alphaStep, out->width);
      continue;
    }
    if (pixel == 3 && (step == 1 || step == -1)) {
      if (step == 1) rowOntoWhite<3, 1>(row, p, alpha, alphaStep, out->width);
      else rowOntoWhite<3, -1>(row, p, alpha, alphaStep, out->width);
      continue;
    }
    for (int32_t x = 0; x < out->width; ++x, p += pixel, alpha += alphaStep, row += 3) {
      const int32_t white = 255 - *alpha;
      for (int32_t k = 0; k < 3; ++k) {
        const int32_t v = p[k * step] + white;
        row[k] = static_cast<uint8_t>(v > 255 ? 255 : v);
      }
    }
  }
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
  out->rgb.assign(static_cast<size_t>(out->width) * static_cast<size_t>(out->height) * 3, 255);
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
    explicit OntoWhite(PageImage* i) : image(i) {}
    void take(raster::GroupTarget* page) override { copyOut(page, image); }
  } white(out);
  content::drawPage(context, drawing, &white);
}

}  // namespace pdfrender
