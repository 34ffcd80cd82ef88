/*
 * Wraps font data linked into the program as borrowed memory sources and builds CFF programs over
 * them.
 */
#include "engine/fonts/builtin_fonts.h"

namespace lumora {
namespace fonts {

namespace {

dataio::RandomAccessSourceRef builtInSource(AppContext* context, const uint8_t* data, uint32_t size) {
  return dataio::makeCounted<dataio::BorrowedMemorySource>(&context->heap, &context->heap, data, size);
}

}  // namespace

// The base constructor parses the data at once, so the program is ready for lookups when
// construction ends.
BuiltInPiFontProgram::BuiltInPiFontProgram(AppContext* context)
    : CFFFont(context, builtInSource(context, kBuiltInPiData, kBuiltInPiSize)) {}

FontProgramRef createBuiltInSymbolProgram(AppContext* context) {
  return FontProgramRef(
      context->heap.create<CFFFont>(context, builtInSource(context, kBuiltInSymbolData, kBuiltInSymbolSize)),
      &context->heap);
}

}  // namespace fonts
}  // namespace lumora
