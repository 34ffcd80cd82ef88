// Type 1 font programs (plain text with hex or binary eexec data, or the
// PFB segment form): a small PostScript-like parser picks out the keys that
// matter; charstrings and subroutines are decrypted once and kept. Built on
// the CFF program's fields and outline operation with charstring type 1.
#pragma once

#include <cstdint>

#include "engine/fonts/cff_font.h"

namespace lumora {
namespace fonts {

class Type1Parser;

class Type1FontProgram final : public CFFFont {
 public:
  // Parses the file of source. Runtime error 2 for malformed required items,
  // 6 for sizes that overflow, 0 when memory runs out.
  Type1FontProgram(AppContext* context, dataio::RandomAccessSourceRef source);
  ~Type1FontProgram() override;

  int32_t glyphCount() const override { return glyphCount_; }
  int glyphSelectorKind() const override { return kSelectByIndex; }
  const char* const* glyphNames(MemoryContext* arena) override;
  const char* const* builtInEncoding(MemoryContext* arena) override;
  int isUsable() const override { return usable_; }
  uint32_t memoryCost() const override;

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
  int32_t localSubrCount(const FontDictRecord&) const override { return subrCount_; }
  int32_t globalSubrCount() const override { return 0; }

  struct Glyph {
    const char* name;
    const uint8_t* bytes;
    int32_t length;
  };

 private:
  friend class Type1Parser;

  MemoryContext arena_;
  Glyph* glyphs_ = nullptr;
  int32_t glyphCount_ = 0;
  int32_t subrCount_ = 0;
  const uint8_t** subrBytes_ = nullptr;
  int32_t* subrLengths_ = nullptr;
  const char* encoding_[256];
  uint8_t usable_ = 1;
  uint8_t standardEncoding_ = 0;
  Fixed weightValues_[4] = {0, 0, 0, 0};
};

}  // namespace fonts
}  // namespace lumora
