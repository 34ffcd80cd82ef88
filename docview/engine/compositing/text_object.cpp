/*
 * Runs a text object into the current group, or into a temporary one that replaces
 * rs->currentGroup during the run and is then composited onto the previous group.
 */
#include "engine/compositing/text_object.h"

namespace lumora {
namespace raster {

void paintTextObject(content::ContentHandler* handler, content::ContentView* view, content::ReplayCursor* cursor,
                     bool forceKnockoutCheck, bool textKnockout, RenderState* rs) {
  const bool plain = rs->blendMode == 0 && rs->fillOpacity == kFixedOne && rs->strokeOpacity == kFixedOne;
  // forceKnockoutCheck overrides only the plain shortcut; without textKnockout the object is still
  // painted directly.
  if ((!forceKnockoutCheck && plain) || !textKnockout) {
    handler->content::ContentHandler::runTextObject(view, cursor, 0);
    return;
  }
  GroupTarget* previous = rs->currentGroup;
  GroupTarget* group = rs->beginGroup(previous, previous->box, false, true, false, previous->colourSpace);
  rs->currentGroup = group;
  try {
    handler->content::ContentHandler::runTextObject(view, cursor, 0);
  } catch (...) {
    // A failed run leaves its partly painted group uncomposited.
    rs->currentGroup = previous;
    throw;
  }
  rs->currentGroup = previous;
  rs->compositeLayer(nullptr, previous, group, true);
}

}  // namespace raster
}  // namespace lumora
