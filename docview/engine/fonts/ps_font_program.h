// The operations the charstring interpreter needs of a program that runs
// charstrings (CFF, Type 1 and the programs built on them): charstring and
// subroutine ranges and bytes, Standard Encoding glyphs for accents, the
// charstring type and the multiple-master weights.
#pragma once

#include <cstdint>

#include "engine/runtime/arena.h"
#include "engine/runtime/fixed.h"
#include "engine/store/dataio/data_stream.h"

namespace lumora {
namespace fonts {

struct CFFIndex;
struct FontDictRecord;

// {offset, length} in the font data (Type 1: {number, length}).
struct DataRange {
  int32_t offset;
  int32_t length;
};

class PSFontProgram {
 public:
  virtual ~PSFontProgram() = default;
  // Bytes of range, in arena (CFF) or kept by the program (Type 1).
  virtual const uint8_t* readData(dataio::RandomAccessDataStream& s, MemoryContext* arena,
                                  DataRange range) = 0;
  virtual const uint8_t* readGlobalSubr(dataio::RandomAccessDataStream& s, MemoryContext* arena,
                                        DataRange range) = 0;
  virtual const uint8_t* readLocalSubr(dataio::RandomAccessDataStream& s, MemoryContext* arena,
                                       DataRange range) = 0;
  // Runtime error 2 out of range.
  virtual DataRange charStringRange(dataio::RandomAccessDataStream& s, int32_t glyph) = 0;
  virtual DataRange globalSubrRange(dataio::RandomAccessDataStream& s, int32_t n) = 0;
  virtual DataRange localSubrRange(dataio::RandomAccessDataStream& s, const CFFIndex& index,
                                   int32_t n) = 0;
  // Glyph of the Standard Encoding code (0 when none).
  virtual int32_t glyphForStandardCode(int32_t code) = 0;
  virtual int charStringType() const = 0;
  // Four 16.16 master weights, or null.
  virtual const Fixed* weightVector() const = 0;
  virtual Fixed glyphOffsetX() const = 0;
  virtual int32_t localSubrCount(const FontDictRecord& fd) const = 0;
  virtual int32_t globalSubrCount() const = 0;
};

}  // namespace fonts
}  // namespace lumora
