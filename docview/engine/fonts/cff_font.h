// Compact Font Format programs: bare CFF data, the CFF table of an OpenType
// font, name-keyed or CID-keyed. The constructor parses everything but the
// charstrings; glyph outlines come from the charstring interpreter through
// the PSFontProgram operations. A counted FontProgram (font_program.h).
#pragma once

#include <cstdint>

#include "engine/fonts/cff_tables.h"
#include "engine/fonts/font_program.h"
#include "engine/fonts/ps_font_program.h"
#include "engine/runtime/containers.h"

namespace lumora {
namespace fonts {

// An INDEX: count, offset size, offset array position, data start.
struct CFFIndex {
  int32_t count = 0;
  int32_t offsetSize = 0;
  int32_t offsetArray = 0;
  int32_t dataStart = 0;

  // Reads the header at position; returns the position just past the INDEX.
  // Runtime error 2 for a bad offset size or offsets past the data.
  static int32_t readHeader(dataio::RandomAccessDataStream& s, int32_t position, CFFIndex* record);
  // {offset, length} of entry n; runtime error 2 out of range.
  static DataRange entryRange(dataio::RandomAccessDataStream& s, const CFFIndex& record, int32_t n);
};

// The values of one Font DICT and its Private DICT.
struct FontDictRecord {
  int32_t privateStart;
  int32_t privateEnd;
  int32_t localSubrsOffset;
  CFFIndex localSubrs;
  Fixed defaultWidthX;
  Fixed nominalWidthX;
  int32_t fontName;
  int32_t paintType;
  Matrix fontMatrix;
  int32_t blueValueCount;
  Fixed blueValues[14];
  int32_t otherBlueCount;
  Fixed otherBlues[10];
  int32_t familyBlueCount;
  Fixed familyBlues[14];
  int32_t familyOtherBlueCount;
  Fixed familyOtherBlues[10];
  int32_t stemSnapHCount;
  Fixed stemSnapH[12];
  int32_t stemSnapVCount;
  Fixed stemSnapV[12];
  Fixed blueScale;
  Fixed blueShift;
  Fixed blueFuzz;
  Fixed stdHW;
  Fixed stdVW;
  int32_t forceBold;
  int32_t languageGroup;
  Fixed expansionFactor;
  Fixed initialRandomSeed;
};

namespace Type1PrivateDict {
// The Private DICT defaults shared by CFF and Type 1.
void setDefaults(FontDictRecord* record);
}

// {first glyph index, font dict index}; ascending, ended by a sentinel.
struct FDSelectRange {
  int32_t firstGid;
  int32_t fd;
};

// Glyph index 0 and the upper bits of a glyph index kept apart.
constexpr uint32_t kCIDKeyedFlag = 0x80000000u;

// The operand stack of DICTs and charstrings: {value, isFixed}.
class OperandStack {
 public:
  static constexpr int kCapacity = 48;
  struct Entry {
    int32_t value;
    uint8_t isFixed;
  };

  int count() const { return count_; }
  void clear() { count_ = 0; }
  void pushInteger(int32_t v) { push(Entry{v, 0}); }
  void pushFixed(Fixed v) { push(Entry{v, 1}); }
  void push(Entry e) {
    if (count_ >= kCapacity) throwRuntimeError(kErrBadData);
    entries_[count_++] = e;
  }
  Entry popEntry() {
    if (count_ <= 0) throwRuntimeError(kErrBadData);
    return entries_[--count_];
  }
  // An integer (a 16.16 entry is runtime error 2).
  int32_t popInteger() {
    Entry e = popEntry();
    if (e.isFixed) throwRuntimeError(kErrBadData);
    return e.value;
  }
  // A 16.16 value (integers shifted left by 16).
  Fixed popFixed() { return asFixed(popEntry()); }
  // Entry n from the bottom.
  Fixed fixedAt(int n) const { return asFixed(at(n)); }
  int32_t integerAt(int n) const {
    Entry e = at(n);
    if (e.isFixed) throwRuntimeError(kErrBadData);
    return e.value;
  }
  const Entry& at(int n) const {
    if (n < 0 || n >= count_) throwRuntimeError(kErrBadData);
    return entries_[n];
  }
  Entry& at(int n) {
    if (n < 0 || n >= count_) throwRuntimeError(kErrBadData);
    return entries_[n];
  }
  // Removes n entries from the top.
  void drop(int n) {
    if (n < 0 || n > count_) throwRuntimeError(kErrBadData);
    count_ -= n;
  }
  static Fixed asFixed(Entry e) {
    return e.isFixed ? e.value : static_cast<Fixed>(static_cast<uint32_t>(e.value) << 16);
  }

 private:
  Entry entries_[kCapacity];
  int count_ = 0;
};

class CFFFont : public FontProgram, public PSFontProgram {
 public:
  // Parses the font of source. Runtime error 2 for malformed data, 6 for
  // sizes that overflow, 0 when memory runs out; nothing is left behind.
  CFFFont(AppContext* context, dataio::RandomAccessSourceRef source);
  ~CFFFont() override;

  void buildGlyphOutline(GlyphPath* path, Matrix* orientation, uint32_t glyph,
                         const Matrix& matrix) override;
  Oversampling oversampling(const Matrix& m) const override { return outlineOversampling(m); }
  int32_t glyphCount() const override;
  const Matrix* fontMatrix() const override { return &topDict()->fontMatrix; }
  int glyphSelectorKind() const override { return isCIDKeyed() ? kSelectByCID : kSelectByIndex; }
  const char* const* glyphNames(MemoryContext* arena) override;
  const char* const* builtInEncoding(MemoryContext* arena) override;
  uint32_t memoryCost() const override;
  ArenaMapBase* createGlyphRenderer(const Matrix& matrix) override;

  // PSFontProgram.
  const uint8_t* readData(dataio::RandomAccessDataStream& s, MemoryContext* arena,
                          DataRange range) override;
  const uint8_t* readGlobalSubr(dataio::RandomAccessDataStream& s, MemoryContext* arena,
                                DataRange range) override;
  const uint8_t* readLocalSubr(dataio::RandomAccessDataStream& s, MemoryContext* arena,
                               DataRange range) override;
  DataRange charStringRange(dataio::RandomAccessDataStream& s, int32_t glyph) override;
  DataRange globalSubrRange(dataio::RandomAccessDataStream& s, int32_t n) override;
  DataRange localSubrRange(dataio::RandomAccessDataStream& s, const CFFIndex& index,
                           int32_t n) override;
  int32_t glyphForStandardCode(int32_t code) override;
  int charStringType() const override { return charstringType; }
  const Fixed* weightVector() const override { return weights; }
  Fixed glyphOffsetX() const override { return horizontalOffset; }
  int32_t localSubrCount(const FontDictRecord& fd) const override { return fd.localSubrs.count; }
  int32_t globalSubrCount() const override { return globalSubrs.count; }

  // A NUL-terminated string: standard strings below 391, else a copy of the
  // String INDEX entry in arena.
  const char* stringForStringId(dataio::RandomAccessDataStream& s, MemoryContext* arena,
                                int32_t sid);
  // Glyph index and font dict of a selector (CID or glyph index).
  int32_t glyphIndexFor(uint32_t selector, const FontDictRecord** fd) const;

  bool isCIDKeyed() const { return (flags & kCIDKeyedFlag) != 0; }
  FontDictRecord* topDict() const { return fontDicts.data(); }
  int32_t fontDictCount() const { return static_cast<int32_t>(fontDicts.count()); }
  const FontDictRecord* fontDict(int32_t n) const { return fontDicts.data() + n; }
  const FDSelectRange* fdSelectRanges() const { return fdSelect.data(); }
  uint32_t fdSelectCount() const { return fdSelect.count(); }
  const CharsetRange* charsetRanges() const { return charset; }

  uint32_t flags = 0;
  int32_t version = -1, notice = -1, copyright = -1, fullName = -1, familyName = -1, weight = -1;
  int32_t postScript = 0, baseFontName = 0;
  int32_t isFixedPitch = 0;
  Fixed italicAngle = 0;
  Fixed underlinePosition = -100 * kFixedOne;
  Fixed underlineThickness = 50 * kFixedOne;
  int32_t uniqueId = -1;
  Fixed fontBBoxValues[4] = {0, 0, 0, 0};
  Fixed strokeWidth = 0;
  int32_t rosRegistry = -1, rosOrdering = -1, rosSupplement = -1;
  Fixed cidFontVersion = 0;
  int32_t cidFontRevision = 0, cidCountValue = 8720, uidBase = -1;
  Matrix topMatrix = Matrix::identity();
  uint8_t headerMajor = 0, headerMinor = 0, headerSize = 0, headerOffsetSize = 0;
  CFFIndex nameIndex, topDictIndex, stringIndex, globalSubrs, fdArrayIndex, charStrings;
  int32_t charsetOffset = 0, encodingOffset = 0, charStringsOffset = -1, fdSelectOffset = -1,
          fdArrayOffset = -1;
  int charstringType = 2;
  uint8_t identity = 1;
  int32_t cffStart = 0;
  int32_t cidCount = 0;
  const Fixed* weights = nullptr;
  Fixed horizontalOffset = 0;

 protected:
  // For derived programs that fill the fields themselves (Type 1).
  struct NoParse {};
  CFFFont(AppContext* context, dataio::RandomAccessSourceRef source, NoParse);
  // The normalised bounding box from FontBBox and the font matrix.
  void computeFontBBox();

  HeapBuffer<FontDictRecord> fontDicts;
  FontDictRecord* currentDict = nullptr;
  HeapBuffer<FDSelectRange> fdSelect;
  HeapBuffer<CharsetRange> charsetBuffer;
  const CharsetRange* charset = nullptr;

 private:
  void parse();
  void parseDict(dataio::RandomAccessDataStream& s, DataRange range, bool isTop);
  void readPrivateDictForFD(dataio::RandomAccessDataStream& s, int32_t n);
  void readFDArray(dataio::RandomAccessDataStream& s);
  void readCharset(dataio::RandomAccessDataStream& s);
  void readFDSelect(dataio::RandomAccessDataStream& s);
};

// The normalised box of a font: FontBBox through the font matrix, widened
// so that x0, y0 <= -0.25 and x1, y1 >= 0.75.
FixedRect normalisedFontBBox(const Fixed box[4], const Matrix& fontMatrix);

// A real number of DICT data at *p (after the 30 byte), nibbles up to 0xF;
// runtime error 2 for malformed or overflowing numbers. Integers without a
// point or exponent come back with *isFixed 0.
int32_t parseDictReal(const uint8_t** p, const uint8_t* end, uint8_t* isFixed);

}  // namespace fonts
}  // namespace lumora
