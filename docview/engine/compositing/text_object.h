// Painting one text object through a rendering handler: directly when the
// graphics state can neither blend nor fade it, otherwise inside a
// non-isolated knockout group when text knockout is set, so that
// overlapping glyphs of one object do not darken each other.
#pragma once

#include "engine/compositing/group_target.h"
#include "engine/content/content_handler.h"

namespace lumora {
namespace raster {

// Runs the text object at cursor (the handler's text-object run: text
// matrices reset, begin, body, end) into rs's current group. The current
// group is restored also when the body fails.
void paintTextObject(content::ContentHandler* handler, content::ContentView* view, content::ReplayCursor* cursor,
                     bool forceKnockoutCheck, bool textKnockout, RenderState* rs);

}  // namespace raster
}  // namespace lumora
