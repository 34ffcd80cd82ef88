// One page of a document rendered through the rendering handler onto white
// into an interleaved 8-bit RGB image: the page's crop box at DPI, turned
// by its Rotate, the size rounded up to whole pixels.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/content/rendering_handler.h"

namespace lumora {
class AppContext;
namespace pdf {
class Document;
class FontCache;
}
namespace content {
class SmallImageCache;
}
}  // namespace lumora

namespace pdfrender {

// Allocates like std::allocator but leaves new bytes uninitialised, so that
// sizing the image does not write it before the page does.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  UninitialisedAllocator() = default;
  template <typename U>
  UninitialisedAllocator(const UninitialisedAllocator<U>&) {}
  template <typename U>
  void construct(U* p) {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(static_cast<Args&&>(args)...);
  }
};

using PixelBytes = std::vector<uint8_t, UninitialisedAllocator<uint8_t>>;

struct PageImage {
  int32_t width = 0;
  int32_t height = 0;
  PixelBytes rgb;  // width x 3 bytes a row
};

// Device size of a page box (16.16, width and height in points) at dpi, and
// the matrix from page space to device pixels for the box and rotation.
void pageGeometry(const lumora::FixedRect& box, int32_t rotation, double dpi, int32_t* width, int32_t* height,
                  lumora::Matrix* base);

// How a page is painted beyond its resolution.
struct PageOptions {
  int32_t smallTextThreshold = 0;  // text under this many device pixels as bars (0: glyphs)
  lumora::content::SmallImageCache* smallImages = nullptr;  // borrowed; null: one for the page
  lumora::pdf::FontCache* fonts = nullptr;  // of the document, borrowed; null: one for the page
};

// Renders page index (from 0) at dpi (at most 32767 pixels a side, runtime
// error 6 above). Engine errors propagate; out holds the page painted up to
// the error.
void renderPage(lumora::AppContext* context, lumora::pdf::Document* document, int32_t index, double dpi,
                lumora::content::RenderingEventSink* sink, PageImage* out, const PageOptions& options = PageOptions());

}  // namespace pdfrender
