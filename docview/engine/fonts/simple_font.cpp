/*
 * Builds fonts whose codes are single bytes. The constructor reads the descriptor, picks a program
 * (embedded, built-in, standard substitute or synthesized) and fills two 256-entry tables, code to
 * glyph and code to width, which decodeNext then looks up. The program must be in place before
 * loadEncoding, since glyph numbers are the program's, and glyphs come before the standard widths,
 * which are found by glyph. The synthesized case runs the other way: encoding and widths first,
 * then a program made from them. A font that cannot be shown is still constructed, with usable 0.
 */
#include "engine/fonts/simple_font.h"

#include <cstring>

#include "engine/fonts/builtin_fonts.h"
#include "engine/fonts/cff_tables.h"
#include "engine/fonts/encoding_names.h"
#include "engine/fonts/substitute_font.h"
#include "engine/runtime/arena.h"
#include "engine/runtime/error.h"
#include "engine/store/pdf/access.h"

namespace lumora {
namespace fonts {

// Written by the font data generator.
extern const uint16_t kHelveticaWidths[230];
extern const uint16_t kCourierWidths[230];
extern const uint16_t kHelveticaBoldWidths[230];
extern const uint16_t kTimesRomanWidths[230];
extern const uint16_t kTimesBoldWidths[230];
extern const uint16_t kTimesItalicWidths[230];
extern const uint16_t kTimesBoldItalicWidths[230];
extern const uint16_t kSymbolWidths[];
extern const int32_t kSymbolWidthsCount;
extern const uint16_t kPiWidths[];
extern const int32_t kPiWidthsCount;

// Rows follow standardFontIndex 0-11, as the cases of standardWidthTable do; indexes 12 and 13 use
// built-in programs and need no row.
const SubstituteParameters kStandardSubstituteParameters[12] = {
    {0x23, 55, 572, 434, 0},         {0x40023, 93, 572, 434, 0},
    {0x63, 55, 572, 434, -11},       {0x40063, 93, 572, 434, -11},
    {0x20, 88, 718, 532, 0},         {0x40020, 140, 718, 532, 0},
    {0x60, 88, 718, 532, -12},       {0x40060, 140, 718, 532, -12},
    {0x22, 84, 662, 450, 0},         {0x40022, 139, 676, 461, 0},
    {0x62, 76, 653, 441, -15},       {0x40062, 121, 669, 462, -15},
};

namespace {

// A marker, not a factor: multiplying by it would turn a width of 1000 into 65000, while
// thousandthsToEm gives 65535.
constexpr Fixed kThousandthScale = 65;  // selects the 1000-unit conversion

// Points into the name's own bytes without copying, so the object must stay alive while the text
// is used. Callers treat it as a zero-terminated string.
const char* nameText(const pdf::ObjectHandle& h) {
  return reinterpret_cast<const char*>(h.value->bytes->bytes);
}

// A name outside this list, StandardEncoding included, counts as no Encoding when it stands alone,
// but is an error as a BaseEncoding.
bool isBaseEncodingName(const pdf::ObjectHandle& h) {
  return h.nameEquals("MacRomanEncoding") || h.nameEquals("MacExpertEncoding") ||
         h.nameEquals("WinAnsiEncoding") || h.nameEquals("PDFDocEncoding");
}

// The glyph names of a base encoding name.
void copyBaseNames(const char** out, const pdf::ObjectHandle& name) {
  const char* const* t = baseEncodingTable(nameText(name));
  for (int c = 0; c < 256; ++c) out[c] = t[c];
}

void copyStandardNames(const char** out) {
  for (int c = 0; c < 256; ++c) {
    // SID 0 means no glyph for the code; it becomes a null name, not the text of string 0.
    uint16_t sid = kStandardEncodingSids[c];
    out[c] = sid != 0 ? kCFFStandardStrings[sid] : nullptr;
  }
}

// The program's built-in encoding, StandardEncoding when it has none (null
// names with noFallback).
void copyProgramNames(const char** out, FontProgram* program, MemoryContext* scratch,
                      int noFallback) {
  // Pointers are copied, not text, so the caller keeps scratch alive for as long as it uses out.
  const char* const* t = program->builtInEncoding(scratch);
  if (t != nullptr) {
    for (int c = 0; c < 256; ++c) out[c] = t[c];
  } else if (noFallback) {
    for (int c = 0; c < 256; ++c) out[c] = nullptr;
  } else {
    copyStandardNames(out);
  }
}

// Walks a Differences array: an integer sets the code, a name goes to the
// next code when that is at most 255.
template <typename Store>
void walkDifferences(const pdf::ObjectHandle& diffs, Store&& store) {
  uint32_t n = pdf::Array::count(diffs);
  // For [39 /a /b 200 /c] the stores are 39 a, 40 b, 200 c. Names ahead of the first integer count
  // from code 0. The 64-bit sums cannot overflow on a large integer.
  int64_t code = 0;
  int64_t offset = 0;
  for (uint32_t i = 0; i < n; ++i) {
    pdf::ObjectHandle e = pdf::Array::get(diffs, i);
    if (e.type() == pdf::kInteger) {
      code = e.value->i;
      offset = 0;
    } else if (e.type() == pdf::kName) {
      int64_t c = code + offset;
      if (c >= 0 && c <= 255) store(static_cast<int>(c), nameText(e));
      // A name whose code is out of range is dropped but still counts: after -1, the first name is
      // skipped and the second lands on 0.
      ++offset;
    } else {
      throwRuntimeError(kErrBadData);
    }
  }
}

}  // namespace

// A null sorts before a name and equals another null; strcmp's result is reduced to -1, 0 or 1.
int compareGlyphNameKey(const char* key, const char* node) {
  if (key == nullptr || node == nullptr) return (key != nullptr) - (node != nullptr);
  int r = std::strcmp(key, node);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// Leaves w1y, vx and vy untouched, so a caller must not read them after this decoder. isSpace goes
// by the byte 32, whatever glyph the encoding gives it.
Fixed SimpleEncoding::decodeNext(const uint8_t** cursor, const uint8_t* end,
                                 DecodedGlyph* out) const {
  if (*cursor >= end) {
    out->glyph = 0;
    out->width = 0;
    out->isSpace = 0;
    return 0;
  }
  uint8_t c = *(*cursor)++;
  out->glyph = glyph[c];
  out->width = width[c];
  out->isSpace = c == 32 ? 1 : 0;
  return out->width;
}

// Works in two steps: settle a glyph name for each of the 256 codes in enc, then look those names
// up in the program's list to get glyph numbers. The whole glyph table is overwritten. With null
// names the lookup runs against an empty list.
void SimpleEncoding::buildFromNames(AppContext* context, const char* const* names, int32_t count,
                                    const pdf::ObjectHandle& fontDict, FontProgram* program,
                                    int noFallback) {
  MemoryContext scratch(context, 4096, 1024);
  const char* enc[256];
  pdf::ObjectHandle e = pdf::Dictionary::get(fontDict, "Encoding");
  // Serves both a missing Encoding and an unrecognised name. With noFallback and no program there
  // is nothing to take names from, hence the error.
  auto absent = [&]() {
    if (program != nullptr) {
      copyProgramNames(enc, program, &scratch, noFallback);
    } else {
      if (noFallback) throwRuntimeError(kErrBadData);
      copyStandardNames(enc);
    }
  };
  if (e.type() == pdf::kName) {
    if (isBaseEncodingName(e)) {
      copyBaseNames(enc, e);
    } else {
      absent();
    }
  } else if (e.type() == pdf::kDictionary) {
    pdf::ObjectHandle base = pdf::Dictionary::get(e, "BaseEncoding");
    if (!base.isNull()) {
      if (!isBaseEncodingName(base)) throwRuntimeError(kErrBadData);
      copyBaseNames(enc, base);
    } else if (program != nullptr) {
      copyProgramNames(enc, program, &scratch, noFallback);
    } else if (noFallback) {
      // Unlike absent, this is no error: the names start out empty and Differences can still
      // supply them.
      for (int c = 0; c < 256; ++c) enc[c] = nullptr;
    } else {
      copyStandardNames(enc);
    }
    pdf::ObjectHandle diffs = pdf::Dictionary::get(e, "Differences");
    if (!diffs.isNull()) {
      if (diffs.type() != pdf::kArray) throwRuntimeError(kErrBadData);
      // The names live in the dictionary's body, which fontDict holds.
      walkDifferences(diffs, [&](int c, const char* n) { enc[c] = n; });
    }
  } else if (e.isNull()) {
    absent();
  } else {
    throwRuntimeError(kErrBadData);
  }
  int32_t table[257];
  buildCodeToGlyphTable(table, &scratch, names, names != nullptr ? count : 0, enc);
  // The lookup table holds code c at index 1 + c, hence its 257 entries.
  for (int c = 0; c < 256; ++c) glyph[c] = table[1 + c];
}

void SimpleEncoding::loadWidths(const pdf::ObjectHandle& fontDict, Fixed missing, Fixed scale) {
  pdf::ArrayHandle widths = pdf::Dictionary::getRequiredArray(fontDict, "Widths");
  int32_t first = pdf::Dictionary::getRequiredInteger(fontDict, "FirstChar");
  int32_t last = pdf::Dictionary::getRequiredInteger(fontDict, "LastChar");
  int64_t n = pdf::Array::count(widths);
  int64_t lastCode = last;
  // A short Widths array lowers the last code: FirstChar 32 with 100 entries ends at 131 even if
  // LastChar is 255. An empty array gives a last code below first and fails the check that
  // follows, which also keeps the writes to width inside 0..255.
  if (lastCode > first + n - 1) lastCode = first + n - 1;
  if (first < 0 || first > 255 || lastCode < 0 || lastCode > 255 || lastCode < first)
    throwRuntimeError(kErrBadData);
  for (int c = 0; c < 256; ++c) width[c] = missing;
  for (int64_t c = first; c <= lastCode; ++c) {
    Fixed w = pdf::Array::getNumber(widths, static_cast<uint32_t>(c - first));
    // The 1000-unit path drops the fraction before converting: 500.7 is taken as 500 and gives
    // 32767.
    width[c] = scale == kThousandthScale
                   ? thousandthsToEm(w)
                   : static_cast<Fixed>(static_cast<uint32_t>(
                         static_cast<uint64_t>((static_cast<int64_t>(w) * scale) >> 16)));
  }
}

// Tables are indexed by glyph number, not by code. The default covers 4 and 6, but would also
// answer for 14, so callers rule that index out first.
const uint16_t* standardWidthTable(int index, int32_t* count) {
  *count = 230;
  switch (index) {
    case 0: case 1: case 2: case 3: return kCourierWidths;
    case 5: case 7: return kHelveticaBoldWidths;
    case 8: return kTimesRomanWidths;
    case 9: return kTimesBoldWidths;
    case 10: return kTimesItalicWidths;
    case 11: return kTimesBoldItalicWidths;
    case 12: *count = kSymbolWidthsCount; return kSymbolWidths;
    case 13: *count = kPiWidthsCount; return kPiWidths;
    default: return kHelveticaWidths;
  }
}

// widths must hold at least kSubstituteGlyphs entries. Negative stem and height values become 0
// because they go into unsigned fields; the italic angle keeps its sign.
void createSubstituteProgram(FontProgramRef* program, AppContext* context,
                             const SubstituteParameters& p, const uint16_t* widths) {
  SubstituteDescriptor d{};
  d.flags = static_cast<uint32_t>(p.flags);
  d.stemV = p.stemV > 0 ? static_cast<uint16_t>(p.stemV) : 0;
  d.capHeight = p.capHeight > 0 ? static_cast<uint16_t>(p.capHeight) : 0;
  d.xHeight = p.xHeight > 0 ? static_cast<uint16_t>(p.xHeight) : 0;
  d.italicAngle = p.italicAngle;
  for (int i = 0; i < kSubstituteGlyphs; ++i) d.widths[i] = widths[i];
  Heap* heap = &context->heap;
  *program = FontProgramRef(heap->create<SubstituteFontProgram>(context, &d), heap);
}

SimpleFont::SimpleFont(AppContext* context, const pdf::ObjectHandle& dict)
    : DescriptorFont(context, dict) {
  pdf::ObjectHandle descriptor = pdf::Dictionary::get(dict, "FontDescriptor");
  if (!descriptor.isNull()) {
    if (descriptor.type() != pdf::kDictionary) throwRuntimeError(kErrBadData);
    hasDescriptor = true;
    int32_t flags = pdf::Dictionary::getRequiredInteger(descriptor, "Flags");
    // 32 is the Nonsymbolic flag of a FontDescriptor; a font without a descriptor keeps symbolic
    // at 0.
    symbolic = (flags & 32) == 0 ? 1 : 0;
    readAscentDescent(descriptor);
  }
  pdf::NameHandle baseFont = pdf::Dictionary::getRequiredName(dict, "BaseFont");
  standardIndex = standardFontIndex(nameText(baseFont));
  bool embedded = hasDescriptor && loadEmbeddedProgram(descriptor, 1) != 0;
  if (!embedded) {
    Heap* heap = &context->heap;
    if (standardIndex == 12) {
      program = createBuiltInSymbolProgram(context);
      programSource = kProgramBuiltIn;
    } else if (standardIndex == 13) {
      program = FontProgramRef(heap->create<BuiltInPiFontProgram>(context), heap);
      programSource = kProgramBuiltIn;
    } else if (standardIndex < 12) {
      programSource = kProgramSubstitute;
      int32_t n;
      createSubstituteProgram(&program, context, kStandardSubstituteParameters[standardIndex],
                              standardWidthTable(standardIndex, &n));
    } else {
      // This call sets up encoding, widths and program itself, or clears usable, so the rest of
      // the constructor must not run after it.
      synthesizeSubstitute(descriptor);
      return;
    }
  }
  // Programs selected by CID cannot be reached through one-byte codes. The font is left without an
  // encoding, so usable has to be checked before encoding is used.
  if (program->glyphSelectorKind() >= kSelectByCID) {
    usable = 0;
    return;
  }
  installEncoding(context_->heap.create<SimpleEncoding>());
  loadEncoding();
  SimpleEncoding* enc = simpleEncoding();
  pdf::ObjectHandle widths = pdf::Dictionary::get(dict, "Widths");
  // Widths counts only beside a descriptor; a standard font without one takes the standard table
  // even if its dictionary has Widths.
  if (hasDescriptor && !widths.isNull()) {
    enc->loadWidths(dict, thousandthsToEm(pdf::Dictionary::getNumber(descriptor, "MissingWidth", 0)),
                    kThousandthScale);
    return;
  }
  // Index 14, no standard font, gets this far only with an embedded program, and without usable
  // Widths there is no table to replace them.
  if (standardIndex == 14) throwRuntimeError(kErrBadData);
  int32_t count;
  const uint16_t* table = standardWidthTable(standardIndex, &count);
  // An embedded program numbers its glyphs its own way: its glyph names
  // find the entries of the Latin tables.
  MemoryContext scratch(context, 4096, 1024);
  const char* const* programNames =
      embedded && standardIndex < 12 ? program->glyphNames(&scratch) : nullptr;
  int32_t programCount = program->glyphCount();
  int32_t byName[257];
  if (programNames != nullptr) {
    const char* latinNames[256];
    for (int c = 0; c < 256; ++c) {
      // Goes from code to program glyph to that glyph's name; the lookup below then finds the
      // name's row in the Latin list. A glyph number outside the program gives a null name.
      int32_t g = enc->glyph[c];
      latinNames[c] = g >= 0 && g < programCount ? programNames[g] : nullptr;
    }
    buildCodeToGlyphTable(byName, &scratch, kStandardLatinGlyphNames, 230, latinNames);
  }
  for (int c = 0; c < 256; ++c) {
    int32_t g = programNames != nullptr ? byName[1 + c] : enc->glyph[c];
    // Glyphs outside the table get width 0; count matters for the symbol and pi tables, whose
    // lengths differ from 230. A table value of 600 becomes 39321.
    enc->width[c] = g >= 0 && g <= 229 && g < count ? integerThousandthsToEm(table[g]) : 0;
  }
}

// Builds the encoding against the Latin glyph names first, so glyph numbers are rows of that list,
// then turns the code widths into glyph widths for the new program.
void SimpleFont::synthesizeSubstitute(const pdf::ObjectHandle& descriptor) {
  const pdf::ObjectHandle& dict = fontDict;
  // Latin shapes can stand in for a symbolic font only when its Encoding is a plain base encoding
  // or a dictionary without Differences; otherwise the font is marked unusable.
  if (symbolic) {
    pdf::ObjectHandle e = pdf::Dictionary::get(dict, "Encoding");
    bool plain = (e.type() == pdf::kName && isBaseEncodingName(e)) ||
                 (e.type() == pdf::kDictionary && pdf::Dictionary::get(e, "Differences").isNull());
    if (!plain) {
      usable = 0;
      return;
    }
  }
  if (!hasDescriptor) {
    usable = 0;
    return;
  }
  installEncoding(context_->heap.create<SimpleEncoding>());
  SimpleEncoding* enc = simpleEncoding();
  enc->buildFromNames(context_, kStandardLatinGlyphNames, 230, dict, nullptr, 0);
  enc->loadWidths(dict, thousandthsToEm(pdf::Dictionary::getNumber(descriptor, "MissingWidth", 0)),
                  kThousandthScale);
  uint16_t table[230] = {};
  for (int c = 0; c < 256; ++c) {
    int32_t k = enc->glyph[c];
    // Back from em fractions to thousandths, rounding down: 500 was stored as 32767 and returns as
    // 499. When several codes share a glyph the widest wins, and glyphs that no code reaches keep
    // 0.
    int64_t w = (static_cast<int64_t>(enc->width[c]) * 1000) >> 16;
    if (k >= 0 && k < 230 && w > table[k]) table[k] = static_cast<uint16_t>(w > 65535 ? 65535 : w);
  }
  SubstituteParameters p;
  p.flags = pdf::Dictionary::getRequiredInteger(descriptor, "Flags");
  p.capHeight = static_cast<int16_t>(pdf::Dictionary::getNumber(descriptor, "CapHeight", 680 << 16) >> 16);
  p.stemV = static_cast<int16_t>(pdf::Dictionary::getNumber(descriptor, "StemV", 130 << 16) >> 16);
  p.xHeight = static_cast<int16_t>(pdf::Dictionary::getNumber(descriptor, "XHeight", 0) >> 16);
  Fixed angle = pdf::Dictionary::getNumber(descriptor, "ItalicAngle", 0);
  // Angles of one degree or more are treated as upright: 12 becomes 0, while -12 stays -12.
  p.italicAngle = angle >= kFixedOne ? 0 : static_cast<int16_t>(angle >> 16);
  createSubstituteProgram(&program, context_, p, table);
  programSource = kProgramSubstitute;
}

// Needs both the program and a SimpleEncoding installed. Programs that are not TrueType are
// matched by glyph name; TrueType ones may answer with names or with a ready code-to-glyph table.
void SimpleFont::loadEncoding() {
  SimpleEncoding* enc = simpleEncoding();
  MemoryContext scratch(context_, 4096, 1024);
  FontProgram* p = program.get();
  if (p->glyphSelectorKind() != kSelectTrueType) {
    // symbolic is passed as noFallback, so a symbolic font whose program has no built-in encoding
    // gets empty names instead of StandardEncoding.
    enc->buildFromNames(context_, p->glyphNames(&scratch), p->glyphCount(), fontDict, p, symbolic);
    return;
  }
  pdf::ObjectHandle e = pdf::Dictionary::get(fontDict, "Encoding");
  int selector = kBaseEncodingNone;
  if (e.nameEquals("MacRomanEncoding")) selector = kBaseEncodingMacRoman;
  if (e.nameEquals("WinAnsiEncoding")) selector = kBaseEncodingWinAnsi;
  if (e.nameEquals("MacExpertEncoding")) selector = kBaseEncodingMacExpert;
  const char* const* names = nullptr;
  const uint16_t* table = p->glyphForCharCode(selector, symbolic, &names);
  // Names take precedence over the table; with neither, the glyph entries stay as they were
  // created.
  if (names != nullptr && p->glyphCount() > 0) {
    enc->buildFromNames(context_, names, p->glyphCount(), fontDict, p, symbolic);
  } else if (table != nullptr) {
    for (int c = 0; c < 256; ++c) enc->glyph[c] = table[c];
  }
  if (e.type() != pdf::kDictionary) return;
  pdf::ObjectHandle diffs = pdf::Dictionary::get(e, "Differences");
  const char* const* glyphNames = p->glyphNames(&scratch);
  // Differences can be applied only through the program's glyph names; without them the mapping
  // above stands.
  if (diffs.isNull() || glyphNames == nullptr) return;
  // Stricter than walkDifferences, which would accept an empty array or one that starts with a
  // name.
  if (diffs.type() != pdf::kArray || pdf::Array::count(diffs) == 0 ||
      pdf::Array::get(diffs, 0).type() != pdf::kInteger) {
    throwRuntimeError(kErrBadData);
  }
  int32_t count = p->glyphCount();
  walkDifferences(diffs, [&](int c, const char* n) {
    // The first glyph of that name wins. The return leaves the lambda alone, so the walk goes on
    // with the next name, and a name the program lacks keeps the code's earlier glyph.
    for (int32_t g = 0; g < count; ++g) {
      if (glyphNames[g] != nullptr && std::strcmp(glyphNames[g], n) == 0) {
        enc->glyph[c] = g;
        return;
      }
    }
  });
}

// With a descriptor the clamped values of readAscentDescent are given; without one, the unclamped
// standard row in 16.16, such as 629 * 65536 for index 0.
void SimpleFont::getAscentDescent(Fixed* a, Fixed* d) const {
  if (hasDescriptor) {
    Font::getAscentDescent(a, d);
    return;
  }
  if (standardIndex >= 14) throwRuntimeError(kErrBadData);
  *a = kStandardFontMetrics[standardIndex].ascent * 65536;
  *d = kStandardFontMetrics[standardIndex].descent * 65536;
}

void SimpleFont::getFontBBox(FixedRect* out) const {
  if (hasDescriptor) {
    DescriptorFont::getFontBBox(out);
    return;
  }
  // Index 14 has no row in the metrics table, so this check also guards the array access.
  if (standardIndex >= 14) throwRuntimeError(kErrBadData);
  const int16_t* b = kStandardFontMetrics[standardIndex].bbox;
  *out = FixedRect{b[0] * 65536, b[1] * 65536, b[2] * 65536, b[3] * 65536};
}

}  // namespace fonts
}  // namespace lumora
