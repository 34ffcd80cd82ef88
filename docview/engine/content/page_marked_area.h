// The marked area of a page: the rectangle of default user space (16.16)
// that covers everything the page's content paints inside its visible box,
// computed once per parsed content by running the content through a
// rendering handler that tracks areas over a group that rasterises
// nothing, and kept in the parsed content for later requests. Engine
// thread, engine mutex held.
#pragma once

#include <cstdint>

#include "engine/content/color_space.h"
#include "engine/runtime/geometry.h"

namespace lumora {
class AppContext;
namespace pdf {
class Document;
class FontCache;
}  // namespace pdf
namespace content {

class ContentCache;

// What a document's page operations share: the parsed page contents, the
// fonts, and the gray colour space made on the first marked-area request
// and kept for the document's life. The caches are borrowed.
struct DocumentRenderContext {
  AppContext* context = nullptr;
  ContentCache* contents = nullptr;  // of kind kPages
  pdf::FontCache* fonts = nullptr;   // null: text is not shown
  graphics::ColorSpaceRef gray;
};

struct Page {
  // The colour space the page's content is composited in: a counted copy
  // of fallback. Runtime error 2 for Resources or Group present and not a
  // dictionary.
  static graphics::ColorSpaceRef getGroupColorSpace(pdf::Document* document, int32_t index,
                                                    const graphics::ColorSpaceRef& fallback);
};

// The marked area of page index (from 0); {0, 0, 0, 0} when the content
// paints nothing inside the visible box. Errors of the page objects
// (runtime error 2: a Group or Resources of the wrong type, a Group
// without a name S, a K that is not a boolean, a Rotate that is not a
// multiple of 90) and of the content propagate and leave the area to be
// computed again on the next request.
FixedRect computePageMarkedArea(DocumentRenderContext* render, pdf::Document* document, int32_t index);

}  // namespace content
}  // namespace lumora
