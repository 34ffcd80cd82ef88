/*
 * Turns a font file kind and its data source into a counted FontProgram. The kind is checked
 * first, then the optional pre-read walks the whole source, and only then does the matching
 * parser's constructor run. The result reference is assigned last, so an error thrown on the way
 * leaves the caller's old program in place.
 */
#include "engine/fonts/font_program.h"

#include "engine/fonts/cff_font.h"
#include "engine/fonts/type1_font.h"
#include "engine/runtime/error.h"

namespace lumora {
namespace fonts {

namespace {

// Requests every block once so that a decoding source produces all of its
// data before parsing; the decoded total is capped.
void preReadSource(dataio::RandomAccessSource* source, uint32_t maxBytes) {
  // The offset is 64 bits wide so that a sum past INT32_MAX is caught before the next cast to
  // int32_t. A source of exactly maxBytes passes; one byte more throws.
  int64_t offset = 0;
  for (;;) {
    dataio::BlockRef block = source->getBlockAt(static_cast<int32_t>(offset));
    if (!block || block->length == 0) break;
    offset += block->length;
    if (offset > maxBytes || offset > INT32_MAX) throwRuntimeError(kErrBadData);
  }
}

}  // namespace

void createFontProgram(FontProgramRef* result, int kind, AppContext* context,
                       dataio::RandomAccessSourceRef source, bool preRead, uint32_t maxFileBytes) {
  if (kind != kFontFileCFF && kind != kFontFileType1 && kind != kFontFileTrueType) return;
  if (preRead && source) preReadSource(source.get(), maxFileBytes);
  FontProgram* program = nullptr;
  switch (kind) {
    case kFontFileCFF:
      program = context->heap.create<CFFFont>(context, source);
      break;
    case kFontFileType1:
      program = context->heap.create<Type1FontProgram>(context, source);
      break;
    case kFontFileTrueType:
      program = createTrueTypeProgram(context, source);
      break;
    default:
      throwRuntimeError(kErrUnsupported);
  }
  *result = FontProgramRef(program, &context->heap);
}

}  // namespace fonts
}  // namespace lumora
