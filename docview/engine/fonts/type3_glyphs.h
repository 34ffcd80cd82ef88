// Running Type 3 glyph procedures as content: one glyph as nested content
// of the handler that shows it, and the set-up probe that runs every
// procedure once without resources to learn whether the glyphs can be
// drawn as masks. Engine mutex held.
#pragma once

#include <cstdint>

#include "engine/content/content_source.h"

namespace lumora {
namespace content {
class ContentHandler;
}
namespace fonts {

// Runs the procedure of glyph (1 .. CharProcs entries; 0 does nothing)
// through handler in a nested level of its current graphics state. Names
// resolve in the font's Resources, else in callerResources. Runtime error 2
// for a bad CharProcs entry or a Resources entry that is not a dictionary,
// 4 when the content nesting runs out of headroom (a procedure that shows
// its own font); errors of the run propagate.
void runType3GlyphProcedure(content::ContentHandler* handler, const pdf::ObjectHandle& fontDict,
                            const pdf::ObjectHandle& charProcs, int32_t glyph,
                            const content::OptionalDictionary& callerResources);

// Runs every procedure in storage order through handler with no resources
// besides the font's own; 0 when all ran, 1 when one raised an engine
// error (the glyphs then run as nested content). Running out of nesting
// headroom (runtime error 4) is passed on, so that a probe reaching its
// own font ends there.
uint32_t probeType3Procedures(content::ContentHandler* handler, const pdf::ObjectHandle& fontDict,
                              const pdf::ObjectHandle& charProcs);

}  // namespace fonts
}  // namespace lumora
