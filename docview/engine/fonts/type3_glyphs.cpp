/*
 * Runs Type 3 glyph procedures through a content handler. runType3GlyphProcedure looks up one
 * stream, parses it with the font's and the caller's resources and runs it as nested content.
 * probeType3Procedures calls it for glyph after glyph with an empty caller dictionary and reduces
 * the outcome to 0 or 1, which finishSetup stores as glyphFlags.
 */
#include "engine/fonts/type3_glyphs.h"

#include <cstring>

#include "engine/content/content_handler.h"
#include "engine/content/parsed_content.h"
#include "engine/content/stack_headroom.h"
#include "engine/fonts/type3_setup.h"
#include "engine/store/pdf/access.h"
#include "engine/store/pdf/value.h"

namespace lumora {
namespace fonts {

void runType3GlyphProcedure(content::ContentHandler* handler, const pdf::ObjectHandle& fontDict,
                            const pdf::ObjectHandle& charProcs, int32_t glyph,
                            const content::OptionalDictionary& callerResources) {
  if (glyph == 0) return;
  AppContext* context = handler->context();
  // Procedures may show Type 3 text again, their own font included.
  content::checkContentHeadroom(context);
  pdf::ObjectHandle stream = type3GlyphProcedure(charProcs, glyph);
  const content::OptionalDictionary fontResources = content::getOwnResources(fontDict);
  Heap* heap = &context->heap;
  content::ContentSource* source = heap->create<content::GlyphContentSource>(stream, fontResources, callerResources);
  // The program owns the source from here on, and destroys it itself when
  // it cannot be built (a procedure stream that does not open).
  content::ParsedContent* parsed =
      heap->create<content::ParsedContent>(context, source, handler->contentContext(context));
  // Deletes the parsed content when the function is left, also when runContentSaved throws. The
  // source needs no delete of its own because parsed owns it.
  struct Release {
    Heap* heap;
    content::ParsedContent* parsed;
    ~Release() { heap->deleteObject(parsed); }
  } release{heap, parsed};
  handler->runContentSaved(parsed, nullptr);
}

uint32_t probeType3Procedures(content::ContentHandler* handler, const pdf::ObjectHandle& fontDict,
                              const pdf::ObjectHandle& charProcs) {
  if (charProcs.type() != pdf::kDictionary) throwRuntimeError(kErrBadData);
  const int32_t count = static_cast<int32_t>(charProcs.value->container->elements.size() / 2);
  const content::OptionalDictionary none;
  for (int32_t g = 1; g <= count; ++g) {
    try {
      runType3GlyphProcedure(handler, fontDict, charProcs, g, none);
    } catch (const error& e) {
      // Both code and domain have to match: the same number from another domain is an ordinary
      // failure and gives 1. One failure settles the result, so if the second of five procedures
      // fails, the last three are not run.
      if (e.code == kErrStackExhausted && e.domain != nullptr && std::strcmp(e.domain, kRuntimeDomain) == 0) throw;
      return 1;
    }
  }
  return 0;
}

}  // namespace fonts
}  // namespace lumora
