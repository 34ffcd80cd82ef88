// Font::loadEncodingAndToUnicode: which text decoder a font dictionary gets.
#include <cstring>

#include "engine/fonts/builtin_cmaps.h"
#include "engine/fonts/cid_font.h"
#include "engine/fonts/font_cache.h"
#include "engine/fonts/font_stream.h"
#include "engine/fonts/text_decoder.h"
#include "engine/runtime/arena.h"
#include "engine/runtime/error.h"
#include "engine/store/pdf/access.h"

namespace lumora {
namespace fonts {

namespace {

// The pointer borrows the name's own bytes, so callers check for kName first and use it while the
// handle lives.
const char* nameText(const pdf::ObjectHandle& h) {
  return reinterpret_cast<const char*>(h.value->bytes->bytes);
}

// The Unicode table of MacRomanEncoding, WinAnsiEncoding or
// MacExpertEncoding; null for other values.
const uint16_t* baseTable(const pdf::ObjectHandle& h) {
  if (h.type() != pdf::kName) return nullptr;
  // Another name, such as StandardEncoding, gives null here without a lookup, which sends the
  // caller to its own fallback.
  if (!h.nameEquals("MacRomanEncoding") && !h.nameEquals("WinAnsiEncoding") &&
      !h.nameEquals("MacExpertEncoding")) {
    return nullptr;
  }
  return text::namedEncodingUnicode(nameText(h));
}

// t may be a stack array or a shared table: the decoder holds its own 256 entries, not a pointer
// to t.
text::TextDecoder* table(AppContext* context, const uint16_t* t, uint8_t hasUnicode) {
  return context->heap.create<text::TableTextDecoder>(t, hasUnicode);
}

// From the font's program: its built-in glyph names, or the codes
// themselves for a symbolic TrueType font.
text::TextDecoder* fromProgram(AppContext* context, pdf::FontCache* cache,
                               const pdf::ObjectHandle& dict) {
  // Holds the font until return, so program stays valid below. Without a cache the font is created
  // for this call alone; the decoder returned keeps nothing of it.
  FontRef font;
  if (cache != nullptr) {
    font = cache->getFont(dict);
  } else {
    font = FontRef(Font::create(context, dict), &context->heap);
  }
  if (!font->usable) return text::makeIdentityTextDecoder(context);
  FontProgramRef* ref = font->programRef();
  FontProgram* program = ref != nullptr ? ref->get() : nullptr;
  if (program == nullptr) return text::makeIdentityTextDecoder(context);
  uint16_t unicode[256];
  int kind = program->glyphSelectorKind();
  if (kind == kSelectByIndex) {
    // Names may be allocated in scratch, so they are turned into numbers before it goes out of
    // scope.
    MemoryContext scratch(context, 4096, 1024);
    const char* const* names = program->builtInEncoding(&scratch);
    if (names == nullptr) return text::makeIdentityTextDecoder(context);
    for (int c = 0; c < 256; ++c) unicode[c] = static_cast<uint16_t>(text::glyphNameUnicode(names[c]));
    return table(context, unicode, 1);
  }
  // Code 0x41 becomes U+0041, the same table as the identity decoder's, but with hasUnicode 1, so
  // the values count as real Unicode.
  if (kind == kSelectTrueType && font->symbolic) {
    for (int c = 0; c < 256; ++c) unicode[c] = static_cast<uint16_t>(c);
    return table(context, unicode, 1);
  }
  return text::makeIdentityTextDecoder(context);
}

text::TextDecoder* cidDecoder(AppContext* context, const pdf::ObjectHandle& dict) {
  pdf::ObjectHandle e = pdf::Dictionary::get(dict, "Encoding");
  char ucs2[300];
  int collection = 0;
  if (e.type() == pdf::kName) {
    CIDFont::ucs2CMapName(dict, ucs2, sizeof ucs2, &collection);
    bool identity = e.nameEquals("Identity-H") || e.nameEquals("Identity-V");
    uint32_t size = 0;
    // Only the presence of the named CMap matters here; the size is not used. An unknown name ends
    // in the identity decoder instead of an error.
    if (!identity && text::findBuiltInCMap(context, collection, nameText(e), &size) == nullptr)
      return text::makeIdentityTextDecoder(context);
    text::CMapRef ucs2Map = builtInCMap(context, collection, ucs2, 2);
    if (!ucs2Map) return text::makeIdentityTextDecoder(context);
    text::CMapRef codeMap;
    // For the Identity names codeMap stays null, which makes the decoder take the bytes themselves
    // as CIDs.
    if (!identity) codeMap = builtInCMap(context, collection, nameText(e), 0);
    return context->heap.create<text::CMapTextDecoder>(static_cast<text::CMapRef&&>(codeMap),
                                                       static_cast<text::CMapRef&&>(ucs2Map));
  }
  if (isStreamHandle(e)) {
    CIDFont::ucs2CMapName(dict, ucs2, sizeof ucs2, &collection);
    // An embedded CMap yields CIDs only, so without a known collection there is no way on to
    // Unicode.
    if (collection == 0) return text::makeIdentityTextDecoder(context);
    text::CMapRef ucs2Map = builtInCMap(context, collection, ucs2, 2);
    if (!ucs2Map) return text::makeIdentityTextDecoder(context);
    text::CMapRef codeMap = parseCMapStream(context, e, 2);
    return context->heap.create<text::CMapTextDecoder>(static_cast<text::CMapRef&&>(codeMap),
                                                       static_cast<text::CMapRef&&>(ucs2Map));
  }
  // A Type0 font whose Encoding is missing or is neither a name nor a stream is an error, unlike a
  // simple font without one.
  throwRuntimeError(kErrBadData);
}

}  // namespace

text::TextDecoder* Font::loadEncodingAndToUnicode(AppContext* context, pdf::FontCache* cache,
                                                  const pdf::ObjectHandle& dict) {
  pdf::ObjectHandle toUnicode = pdf::Dictionary::get(dict, "ToUnicode");
  // A ToUnicode stream wins over everything else, and Subtype and Encoding are then not read. A
  // value of another type, such as a name, is ignored.
  if (isStreamHandle(toUnicode)) {
    return context->heap.create<text::ToUnicodeTextDecoder>(parseCMapStream(context, toUnicode, 2));
  }
  pdf::NameHandle subtype = pdf::Dictionary::getRequiredName(dict, "Subtype");
  if (subtype.nameEquals("Type0")) return cidDecoder(context, dict);
  pdf::ObjectHandle e = pdf::Dictionary::get(dict, "Encoding");
  if (e.type() == pdf::kName) {
    const uint16_t* t = baseTable(e);
    return t != nullptr ? table(context, t, 1) : fromProgram(context, cache, dict);
  }
  if (e.isNull()) return fromProgram(context, cache, dict);
  if (e.type() != pdf::kDictionary) throwRuntimeError(kErrBadData);
  const uint16_t* base = baseTable(pdf::Dictionary::get(e, "BaseEncoding"));
  pdf::ObjectHandle diffs = pdf::Dictionary::get(e, "Differences");
  if (diffs.type() != pdf::kArray) {
    return base != nullptr ? table(context, base, 1) : fromProgram(context, cache, dict);
  }
  uint16_t unicode[256];
  // The named tables are shared and const, so the differences go into a copy. With no usable
  // BaseEncoding the start is WinAnsiEncoding; the font's program is not asked.
  std::memcpy(unicode, base != nullptr ? base : text::namedEncodingUnicode("WinAnsiEncoding"),
              sizeof unicode);
  uint32_t n = pdf::Array::count(diffs);
  int64_t code = 0;
  for (uint32_t i = 0; i < n; ++i) {
    pdf::ObjectHandle item = pdf::Array::get(diffs, i);
    // A number sets the code for the next name, and each name advances it: [39 /quotesingle 96
    // /grave /a] sets 39 to U+0027, 96 to U+0060 and 97 to U+0061.
    if (item.type() == pdf::kInteger) {
      code = item.value->i;
    } else if (item.type() == pdf::kName) {
      // Names at codes outside 0 to 255 are dropped but still counted, so after -1 the second name
      // lands on code 0. An unlisted name stores 0, hiding the base table's character.
      if (code >= 0 && code <= 255)
        unicode[code] = static_cast<uint16_t>(text::glyphNameUnicode(nameText(item)));
      ++code;
    } else {
      throwRuntimeError(kErrBadData);
    }
  }
  return table(context, unicode, 1);
}

}  // namespace fonts
}  // namespace lumora
