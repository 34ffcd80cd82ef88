/*
 * Turns a font dictionary into a font object and holds what the font kinds share: ascent and
 * descent, boxes, memory accounting and embedded font files. Font::create picks the class from
 * Subtype, and SimpleFont's constructor then calls back here for readAscentDescent and
 * loadEmbeddedProgram. An embedded file is sniffed by its first bytes, built into program and kept
 * if it has glyphs; otherwise the caller chooses a replacement. Once a cache entry is attached,
 * the program reports the whole font's memory as its cost.
 */
#include "engine/fonts/pdf_font.h"

#include <cstring>

#include "engine/fonts/cid_font.h"
#include "engine/fonts/font_stream.h"
#include "engine/fonts/simple_font.h"
#include "engine/fonts/type3_font.h"
#include "engine/runtime/error.h"
#include "engine/store/pdf/access.h"

namespace lumora {
namespace fonts {

// Rows 12 and 13 carry ascent and descent 0, which a font of those indexes without a descriptor
// then reports. SimpleFont multiplies the integers by 65536 for 16.16.
const StandardFontMetrics kStandardFontMetrics[14] = {
    {{-23, -250, 715, 805}, 629, -157},   {{-113, -250, 749, 801}, 629, -157},
    {{-27, -250, 849, 805}, 629, -157},   {{-57, -250, 869, 801}, 629, -157},
    {{-166, -225, 1000, 931}, 718, -207}, {{-170, -228, 1003, 962}, 718, -207},
    {{-170, -225, 1116, 931}, 718, -207}, {{-174, -228, 1114, 962}, 718, -207},
    {{-168, -218, 1000, 898}, 683, -217}, {{-168, -218, 1000, 935}, 683, -217},
    {{-169, -217, 1010, 883}, 683, -217}, {{-200, -218, 996, 921}, 683, -217},
    {{-180, -293, 1090, 1010}, 0, 0},     {{-1, -143, 981, 820}, 0, 0},
};

Font* Font::create(AppContext* context, const pdf::ObjectHandle& dict) {
  pdf::NameHandle subtype = pdf::Dictionary::getRequiredName(dict, "Subtype");
  Heap* heap = &context->heap;
  if (subtype.nameEquals("Type1") || subtype.nameEquals("MMType1") ||
      subtype.nameEquals("TrueType")) {
    return heap->create<SimpleFont>(context, dict);
  }
  if (subtype.nameEquals("Type0")) return heap->create<CIDFont>(context, dict);
  if (subtype.nameEquals("Type3")) {
    // Type 3 fonts are built in two steps, so a throw from finishSetup leaves a constructed object
    // to delete before the error goes on.
    Type3Font* font = heap->create<Type3Font>(context, dict);
    try {
      font->finishSetup();
    } catch (...) {
      heap->deleteObject(font);
      throw;
    }
    return font;
  }
  throwRuntimeError(kErrUnsupported);
}

Font::~Font() {
  if (encoding != nullptr) context_->heap.deleteObject(encoding);
}

// Takes ownership of e and deletes the encoding it replaces, so e must not be the one already
// installed.
void Font::installEncoding(FontEncoding* e) {
  if (encoding != nullptr) context_->heap.deleteObject(encoding);
  encoding = e;
}

void Font::getAscentDescent(Fixed* a, Fixed* d) const {
  *a = ascent;
  *d = descent;
}

// Vertical writing measures the em across the line, half an em to either side on x; otherwise
// emAscent and emDescent are taken on y.
void Font::getExtentPoints(FixedPoint* top, FixedPoint* bottom, const Matrix& m) const {
  Matrix linear{m.a, m.b, m.c, m.d, 0, 0};
  if (encoding != nullptr && encoding->isVertical()) {
    Matrix::transformPoint(top, linear, FixedPoint{kFixedOne / 2, 0});
    Matrix::transformPoint(bottom, linear, FixedPoint{-kFixedOne / 2, 0});
  } else {
    Matrix::transformPoint(top, linear, FixedPoint{0, emAscent});
    Matrix::transformPoint(bottom, linear, FixedPoint{0, emDescent});
  }
}

uint32_t Font::memoryUsed() const {
  return sizeof(*this) + (encoding != nullptr ? encoding->memorySize() : 0);
}

// The em values are fixed at about 0.85 and -0.3; the descriptor sets ascent and descent alone,
// clamped to 850..1500 and -600..-300. Ascent 718 becomes 850, and a positive Descent of 200
// becomes -300.
void Font::readAscentDescent(const pdf::ObjectHandle& descriptor) {
  emAscent = 55705;
  emDescent = -19660;
  Fixed a = pdf::Dictionary::getNumber(descriptor, "Ascent", 850 << 16);
  if (a < (850 << 16)) a = 850 << 16;
  if (a > (1500 << 16)) a = 1500 << 16;
  Fixed d = pdf::Dictionary::getNumber(descriptor, "Descent", -300 * 65536);
  if (d > (-300 * 65536)) d = -300 * 65536;
  if (d < (-600 * 65536)) d = -600 * 65536;
  ascent = a;
  descent = d;
}

DescriptorFont::~DescriptorFont() { program.reset(); }

pdf::ObjectHandle DescriptorFont::boxDescriptor() const {
  return pdf::Dictionary::getRequiredDictionary(fontDict, "FontDescriptor");
}

void DescriptorFont::getFontBBox(FixedRect* out) const {
  pdf::ArrayHandle box = pdf::Dictionary::getRequiredArray(boxDescriptor(), "FontBBox");
  if (pdf::Array::count(box) != 4) throwRuntimeError(kErrBadData);
  *out = pdf::Array::toRect(box);
}

const FixedRect* DescriptorFont::textSpaceBBox() const {
  return program ? program->fontBBox() : nullptr;
}

// Summed in 64 bits and capped at UINT32_MAX instead of wrapping. A detached program is left out.
uint32_t DescriptorFont::memoryUsed() const {
  uint64_t n = sizeof(*this);
  if (program && !programDetached) n += program->memoryCost();
  if (encoding != nullptr) n += encoding->memorySize();
  return n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
}

namespace {
// The entry's value is read as a Font, so an entry given to attachCacheEntry has to hold one.
// Without an entry or value, the program's own cost is returned.
uint32_t fontMemoryOfProgram(const FontProgram* program) {
  // The entry's font answers for everything the program is part of.
  const PurgeableCache::Entry* e = program->cacheEntry.heldBy;
  const Font* f = e != nullptr ? static_cast<const Font*>(e->value) : nullptr;
  return f != nullptr ? f->memoryUsed() : program->memoryCost();
}
}  // namespace

void DescriptorFont::attachCacheEntry(PurgeableCache::Entry* entry) {
  cacheEntry = entry;
  if (!programDetached && program) {
    program->cacheEntry.context = context_;
    program->cacheEntry.heldBy = entry;
    program->cacheEntry.cost = fontMemoryOfProgram;
  }
}

int sniffFontFile(const uint8_t* p, uint32_t n) {
  if (n == 0) return kFontFileNone;
  if (n >= 4) {
    uint32_t tag = static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
    if (tag == 0x00010000u || std::memcmp(p, "OTTO", 4) == 0 || std::memcmp(p, "typ1", 4) == 0) {
      if (n < 6) return kFontFileTrueType;
      uint32_t tables = static_cast<uint32_t>(p[4]) << 8 | p[5];
      for (uint32_t i = 0; i < tables; ++i) {
        // Table records are 16 bytes each after a 12-byte header: record 1 starts at 28, so its
        // tag needs 32 bytes. A directory cut short ends the search, and the file counts as
        // TrueType.
        uint64_t at = 12 + 16ull * i;
        if (at + 4 > n) break;
        if (std::memcmp(p + at, "CFF ", 4) == 0) return kFontFileCFF;
      }
      return kFontFileTrueType;
    }
    if (std::memcmp(p, "true", 4) == 0) return kFontFileTrueType;
  }
  if (p[0] == 1) return kFontFileCFF;
  if ((n >= 14 && std::memcmp(p, "%!PS-AdobeFont", 14) == 0) ||
      (n >= 11 && std::memcmp(p, "%!FontType1", 11) == 0) ||
      (n >= 12 && std::memcmp(p, "%!FontType 1", 12) == 0)) {
    return kFontFileType1;
  }
  if (n >= 2 && p[0] == 0x80 && p[1] == 0x01) return kFontFileType1;
  return kFontFileNone;
}

int DescriptorFont::loadEmbeddedProgram(const pdf::ObjectHandle& descriptor, int forSimpleFont) {
  static const char* const kKeys[3] = {"FontFile", "FontFile2", "FontFile3"};
  for (const char* key : kKeys) {
    pdf::ObjectHandle stream = pdf::Dictionary::get(descriptor, key);
    if (!isStreamHandle(stream)) continue;
    std::vector<uint8_t> bytes;
    readStreamBytes(stream, kDefaultFontFileLimit, &bytes);
    // The bytes, not the key, decide the kind, so CFF data under FontFile2 is still built as CFF.
    int kind = sniffFontFile(bytes.data(), static_cast<uint32_t>(bytes.size()));
    dataio::RandomAccessSourceRef source(
        context_->heap.create<dataio::MemorySource>(&context_->heap, bytes.data(),
                                                    static_cast<uint32_t>(bytes.size())),
        &context_->heap);
    bytes = std::vector<uint8_t>();
    program.reset();
    try {
      createFontProgram(&program, kind, context_, source, false);
    } catch (const error& e) {
      // A malformed program counts as rejected; the font falls back.
      if (e.domain != kRuntimeDomain || e.code != kErrBadData) throw;
      program.reset();
    }
    // A program without glyphs (an empty parse of junk) is no program.
    if (program && program->isUsable() && program->glyphCount() > 0 &&
        (!forSimpleFont || program->canMapCharCodes())) {
      programSource = kProgramEmbedded;
      embeddedKind = static_cast<uint8_t>(kind);
      return 1;
    }
    program.reset();
    // These flags stay set when a later key is accepted, so programRejected 1 does not mean that
    // there is no program.
    programRejected = 1;
    programRejectedAgain = 1;
  }
  return 0;
}

}  // namespace fonts
}  // namespace lumora
