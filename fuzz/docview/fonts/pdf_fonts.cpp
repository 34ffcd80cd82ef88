// Fuzz target over the PDF font objects: opens a document from the input,
// builds the font object and the text decoder of every font dictionary
// among its first objects and decodes strings derived from the input
// through both. Engine errors of single fonts are passed over.
#include <cstddef>
#include <cstdint>

#include "engine/fonts/font_cache.h"
#include "engine/fonts/pdf_font.h"
#include "engine/fonts/text_decoder.h"
#include "engine/runtime/app_context.h"
#include "engine/runtime/thread.h"
#include "engine/store/dataio/source.h"
#include "engine/store/pdf/access.h"
#include "engine/store/pdf/document.h"
#include "fuzz/docview/store/fuzz_engine.h"

using namespace lumora;

namespace {

// Takes the engine lock, opens the input as a document and tries its objects one by one, sending
// those that pass the type test through decodeThrough. One font cache serves all dictionaries of a
// document. The text to decode comes from the same bytes as the file, so one input drives both the
// font and its strings.
bool isFontDictionary(const pdf::ObjectHandle& h) {
  if (h.type() != pdf::kDictionary || h.value->container == nullptr) return false;
  pdf::ObjectHandle t = pdf::Dictionary::get(h, "Type");
  return t.nameEquals("Font");
}

void decodeThrough(AppContext* ctx, pdf::FontCache* cache, const pdf::ObjectHandle& dict,
                   const uint8_t* data, size_t size) {
  // The text is the second half of the input, at most 256 bytes: 101 bytes give 51 from offset 50,
  // 1000 bytes give 256 from offset 500.
  const uint8_t* text = data + size / 2;
  size_t n = size - size / 2 < 256 ? size - size / 2 : 256;
  fonts::FontRef font = cache->getFont(dict);
  FixedRect box;
  Fixed a, d;
  FixedPoint top, bottom;
  // An error here leaves the values unset, which is harmless as nothing below reads them.
  try {
    font->getFontBBox(&box);
    font->getAscentDescent(&a, &d);
  } catch (const error&) {
  }
  font->getExtentPoints(&top, &bottom, Matrix::identity());
  (void)font->memoryUsed();
  if (font->encodingObject() != nullptr) {
    const uint8_t* p = text;
    fonts::DecodedGlyph g{0, 0, 0, 0, 0, 0};
    while (p < text + n) {
      const uint8_t* before = p;
      try {
        font->encodingObject()->decodeNext(&p, text + n, &g);
      } catch (const error&) {
        // A call that throws may still have moved p, and then decoding goes on from there. Without
        // progress the loop must stop, or it would repeat the same byte forever.
        if (p == before) break;
      }
      if (p == before) break;
    }
  }
  text::TextDecoder* decoder = fonts::Font::loadEncodingAndToUnicode(ctx, cache, dict);
  const uint8_t* p = text;
  while (p < text + n) {
    text::CMapResult r{0, nullptr, nullptr};
    const uint8_t* before = p;
    int space = 0;
    decoder->nextCharacter(&r, &p, text + n, &space);
    for (const uint32_t* u = r.begin; u != nullptr && u < r.end; ++u) (void)*u;
    if (p == before) break;
  }
  (void)decoder->memorySize();
  ctx->heap.deleteObject(decoder);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The cap also keeps the size within the 32-bit cast below.
  if (size > (4u << 20)) return 0;
  AppContext& ctx = fuzzengine::context();
  EngineLockScope scope(&ctx, 0, 16384, 4096);
  if (!scope.entered()) return 0;
  try {
    Heap* heap = &ctx.heap;
    dataio::RandomAccessSourceRef source(
        heap->create<dataio::BorrowedMemorySource>(heap, data, static_cast<uint32_t>(size)), heap);
    fuzzengine::withDocument(heap, source, [&](pdf::Document* doc) {
      pdf::FontCache cache(&ctx);
      int32_t last = doc->highestObjectNumber < 256 ? doc->highestObjectNumber : 256;
      for (int32_t n = 1; n <= last; ++n) {
        // Catching per object lets the loop reach the later fonts after a broken one.
        try {
          pdf::ObjectHandle h = doc->loadObject(n, 0);
          if (isFontDictionary(h)) decodeThrough(&ctx, &cache, h, data, size);
        } catch (const error&) {
        }
      }
    });
  } catch (const error&) {
  }
  return 0;
}
