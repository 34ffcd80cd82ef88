// Stand-ins for the TrueType reader and the glyph rasteriser, which are
// built separately: until then both report the operation as unsupported.
#include "engine/fonts/font_program.h"
#include "engine/fonts/glyph_cache.h"
#include "engine/runtime/error.h"

namespace lumora {
namespace fonts {

FontProgram* createTrueTypeProgram(AppContext*, dataio::RandomAccessSourceRef) {
  throwRuntimeError(kErrUnsupported);
}

}  // namespace fonts

namespace raster {

GlyphMask* renderOutlineGlyph(ArenaMapBase&, const GlyphKey&, fonts::FontProgram&,
                              const IntRect*) {
  throwRuntimeError(kErrUnsupported);
}

}  // namespace raster
}  // namespace lumora
