/*
 * Turns a Type 3 font dictionary into glyph names, an encoding and widths, and answers queries
 * about extents and memory. The constructor numbers glyphs from 1 in CharProcs order, which leaves
 * index 0 without a name. It neither computes glyphBBox nor creates glyphProgram; finishSetup
 * does, so getExtentPoints yields zero offsets until that has run.
 */
#include "engine/fonts/type3_font.h"

#include "engine/runtime/error.h"
#include "engine/store/pdf/access.h"

namespace lumora {
namespace fonts {

Type3Font::Type3Font(AppContext* context, const pdf::ObjectHandle& dict) : Font(context, dict) {
  charProcs = pdf::Dictionary::getRequiredDictionary(dict, "CharProcs");
  pdf::ValueList& items = charProcs.value->container->elements;
  glyphCount = static_cast<int32_t>(items.size() / 2);
  pdf::ArrayHandle m = pdf::Dictionary::getRequiredArray(dict, "FontMatrix");
  if (pdf::Array::count(m) != 6) throwRuntimeError(kErrBadData);
  fontMatrix = pdf::Array::toMatrix(m);
  Heap* heap = &context->heap;
  names_.assign(glyphCount + 1u, nullptr);
  for (int32_t i = 0; i < glyphCount; ++i) {
    pdf::Value* key = items.at(2 * static_cast<uint32_t>(i));
    if (key->type != pdf::kName) throwRuntimeError(kErrBadData);
    // Keeps a pointer into the key rather than a copy, so the key's bytes must stay in place while
    // names_ is in use.
    names_[i + 1] = reinterpret_cast<const char*>(key->bytes->bytes);
  }
  SimpleEncoding* enc = heap->create<SimpleEncoding>();
  installEncoding(enc);
  enc->buildFromNames(context, names_.data(), glyphCount + 1, dict, nullptr, 1);
  // 0.001 reads as 65 (truncated) or 66 (rounded) in 16.16: both select the
  // exact 1000-unit conversion.
  enc->loadWidths(dict, 0, fontMatrix.a == 66 ? 65 : fontMatrix.a);
}

Type3Font::~Type3Font() {
  // The program refers back to this font, so it is released while the font's other fields still
  // exist.
  glyphProgram.reset();
}

const char* Type3Font::glyphName(int32_t g) const {
  return g >= 1 && g <= glyphCount ? names_[g] : nullptr;
}

void Type3Font::getExtentPoints(FixedPoint* top, FixedPoint* bottom, const Matrix& matrix) const {
  Matrix m;
  Matrix::concat(&m, fontMatrix, matrix);
  // Extents are offsets from the glyph origin, so the translation is dropped.
  m.e = 0;
  m.f = 0;
  Matrix::transformPoint(top, m, FixedPoint{0, glyphBBox.y1});
  Matrix::transformPoint(bottom, m, FixedPoint{0, glyphBBox.y0});
}

uint32_t Type3Font::memoryUsed() const {
  uint64_t n = sizeof(*this) + sizeof(char*) * (glyphCount + 1u);
  if (encoding != nullptr) n += encoding->memorySize();
  if (glyphProgram) n += glyphProgram->memoryCost();
  return n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
}

}  // namespace fonts
}  // namespace lumora
