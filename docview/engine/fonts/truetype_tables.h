// The sfnt table directory of a TrueType font and the tables its program
// reads for itself: 'head', 'maxp', 'hhea', 'OS/2', 'vhea', the 'cmap'
// code-to-glyph table and the 'post' glyph names. Reads are big-endian byte
// by byte and bounded by the data; malformed data is runtime error 2.
// Read-only after construction.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/fonts/truetype_interpreter.h"
#include "engine/runtime/fixed.h"

namespace lumora {
class MemoryContext;
namespace fonts {

constexpr uint32_t sfntTag(char a, char b, char c, char d) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8) | static_cast<uint8_t>(d);
}

struct SfntTableRecord {
  uint32_t tag = 0, checksum = 0, offset = 0, length = 0;
};

class SfntFont {
 public:
  // Parses the directory and the metric tables of data (borrowed for the
  // object's life). Runtime error 2 for a bad version, a missing 'head' or
  // 'maxp', unitsPerEm 0, a 'maxp' other than 1.0, numGlyphs 0 or a read
  // past the end.
  SfntFont(const uint8_t* data, uint32_t size);

  // The first record with tag, or null.
  const SfntTableRecord* find(uint32_t tag) const;

  // Big-endian reads at an absolute offset; runtime error 2 past the data.
  // The one- and two-byte reads are inline: glyph loading reads every
  // flag and coordinate byte through them.
  uint8_t u8(uint64_t offset) const {
    if (offset >= size_) throwShortRead();
    return data_[offset];
  }
  uint16_t u16(uint64_t offset) const {
    if (offset + 2 > size_) throwShortRead();
    return static_cast<uint16_t>((data_[offset] << 8) | data_[offset + 1]);
  }
  int16_t s16(uint64_t offset) const { return static_cast<int16_t>(u16(offset)); }
  uint32_t u32(uint64_t offset) const;
  const uint8_t* bytes(uint64_t offset, uint64_t length) const;

  // 256 glyph indices per single-byte code from 'cmap' for a wanted base
  // encoding (1 MacRoman, 2 MacExpert, 3 WinAnsi, 0 none) and the symbolic
  // flag. When namesOut is given and the rule allows it for a format 0
  // subtable, *namesOut receives numGlyphs MacRoman names allocated in
  // scratch (else null). Runtime error 2 for a missing or unsupported cmap.
  void readCharToGlyphTable(int wanted, bool symbolic, uint16_t table[256],
                            const char* const** namesOut, MemoryContext* scratch) const;
  // numGlyphs names from 'post' allocated in scratch (standard names are
  // static), or null without a usable table. Runtime error 2 for a
  // malformed version 1.0 or 2.0 table.
  const char* const* glyphNames(MemoryContext* scratch) const;

  const uint8_t* data() const { return data_; }
  uint32_t size() const { return size_; }
  const std::vector<SfntTableRecord>& tables() const { return tables_; }

  // 'head'.
  bool headValid = false;
  uint16_t headFlags = 0;
  uint16_t unitsPerEm = 0;
  int32_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  uint16_t indexToLocFormat = 0;
  TTMaxProfile maxp;
  uint16_t numberOfHMetrics = 0;
  bool hasVerticalMetrics = false;
  uint16_t numOfLongVerMetrics = 0;
  int16_t ascender = 0, descender1 = 0, descender2 = 0;
  Fixed bbox[4] = {0, 0, 0, 0};
  Fixed fontMatrix[6] = {0, 0, 0, 0, 0, 0};
  bool noOutlines = true;
  const SfntTableRecord* glyf = nullptr;
  const SfntTableRecord* loca = nullptr;
  const SfntTableRecord* hmtx = nullptr;
  const SfntTableRecord* vmtx = nullptr;

 private:
  [[noreturn]] static void throwShortRead();

  const uint8_t* data_;
  uint32_t size_;
  std::vector<SfntTableRecord> tables_;
};

}  // namespace fonts
}  // namespace lumora
