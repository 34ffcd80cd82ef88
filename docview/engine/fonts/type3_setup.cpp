/*
 * Reads the opening numbers of Type 3 glyph procedures to settle, for a whole font, whether its
 * glyphs can be drawn as masks and which box encloses them. Type3Boxes::scan walks the CharProcs
 * entries, passes the decoded start of a procedure to GlyphProcedureStart::read and merges the
 * result with add until one lacks d1. The device functions then turn a box and a glyph matrix into
 * whole pixels and test the area against the cap.
 */
#include "engine/fonts/type3_setup.h"

#include <algorithm>

#include "engine/runtime/error.h"

#include "engine/store/dataio/data_stream.h"
#include "engine/store/pdf/real_number.h"
#include "engine/store/pdf/stream.h"
#include "engine/store/pdf/value.h"

namespace lumora {
namespace fonts {

uint64_t type3MaskAreaCap = kDefaultType3MaskAreaCap;

namespace {

constexpr uint32_t kDigitsKept = 32;

bool startsNumber(int c) { return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }

// Digits from stream into digits (at most kDigitsKept significant ones are
// kept; integer digits beyond that saturate the value); returns the count kept.
uint32_t readDigits(dataio::DataStream* stream, uint8_t* digits, bool integer, bool* tooLong) {
  uint32_t n = 0;
  for (int c = stream->peekByte(); c >= '0' && c <= '9'; c = stream->peekByte()) {
    stream->consume(1);
    if (integer && n == 0 && c == '0') continue;  // leading zeros carry nothing
    // Digits past the limit are still consumed, so the next read starts after the number. A
    // dropped fraction digit only costs precision, but a dropped integer digit would change the
    // magnitude, so it sets tooLong.
    if (n < kDigitsKept)
      digits[n++] = static_cast<uint8_t>(c);
    else if (integer)
      *tooLong = true;
  }
  return n;
}

// A sign ends the number before it, so 1-2 reads as 1 and then -2.
Fixed readNumber(dataio::DataStream* stream) {
  bool negative = false;
  int c = stream->peekByte();
  if (c == '+' || c == '-') {
    negative = c == '-';
    stream->consume(1);
  }
  uint8_t ip[kDigitsKept], fp[kDigitsKept];
  bool tooLong = false;
  const uint32_t in = readDigits(stream, ip, true, &tooLong);
  uint32_t fn = 0;
  if (stream->peekByte() == '.') {
    stream->consume(1);
    fn = readDigits(stream, fp, false, &tooLong);
  }
  if (tooLong) return negative ? kFixedMin : kFixedMax;
  return pdf::parseRealDigits(negative, ip, in, fp, fn).fixed;
}

FixedRect ordered(Fixed x0, Fixed y0, Fixed x1, Fixed y1) {
  return FixedRect{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

int32_t floorPixel(Fixed v) { return (v > 0x7FFF0000 ? 0x7FFF0000 : v) >> 16; }
// 1.5 (0x18000) gives 0x27FFF >> 16 = 2 and -1.5 gives -1; a whole value stays as it is.
int32_t ceilPixel(Fixed v) {
  if (v > 0x7FFF0000) return 0x7FFF;
  return static_cast<int32_t>((int64_t{v} + 0xFFFF) >> 16);
}

}  // namespace

GlyphProcedureStart GlyphProcedureStart::read(dataio::DataStream* stream) {
  GlyphProcedureStart start;
  Fixed numbers[6] = {0, 0, 0, 0, 0, 0};
  int count = 0;
  while (count < 6) {
    dataio::skipWhitespaceAndComments(stream);
    // With fewer than six numbers d1 stays false, which add treats as a glyph that must run as
    // content.
    if (!startsNumber(stream->peekByte())) return start;
    numbers[count++] = readNumber(stream);
  }
  dataio::skipWhitespaceAndComments(stream);
  if (stream->peekByte() != 'd') return start;
  stream->consume(1);
  if (stream->peekByte() != '1') return start;
  start.d1 = true;
  start.box = ordered(numbers[2], numbers[3], numbers[4], numbers[5]);
  return start;
}

bool Type3Boxes::add(const GlyphProcedureStart& start, const Matrix& fontMatrix) {
  if (!start.d1) {
    glyphFlags = 1;
    // One text-space unit measured in glyph space: a scale of 0.001 gives a side of about 1000.
    // The box replaces whatever earlier procedures had added.
    const Fixed unit = FixedDiv(kFixedOne, Matrix::scaleEstimate(fontMatrix));
    glyphSpace = FixedRect{0, 0, unit, unit};
    haveBox = true;
    return false;
  }
  if (!haveBox) {
    // The first box is taken as it stands, because uniting it with the initial zero rectangle
    // could pull the origin into the result.
    glyphSpace = start.box;
    haveBox = true;
  } else {
    FixedRect u;
    FixedRect::unite(&u, glyphSpace, start.box);
    glyphSpace = u;
  }
  return true;
}

FixedRect Type3Boxes::textSpace(const Matrix& fontMatrix) const {
  FixedRect box;
  FixedRect::transformedBounds(&box, glyphSpace, fontMatrix);
  return box;
}

pdf::ObjectHandle type3GlyphProcedure(const pdf::ObjectHandle& charProcs, int32_t index) {
  if (charProcs.type() != pdf::kDictionary) throwRuntimeError(kErrBadData);
  pdf::ValueList& items = charProcs.value->container->elements;
  if (index < 1 || static_cast<uint32_t>(index) > items.size() / 2) throwRuntimeError(kErrBadData);
  // Keys and values alternate, so glyph 3 has its name at element 4 and its stream at element 5.
  const uint32_t at = 2 * static_cast<uint32_t>(index - 1);
  if (items.at(at)->type != pdf::kName) throwRuntimeError(kErrBadData);
  pdf::ObjectHandle stream = charProcs.fromRawValue(items.at(at + 1), true);
  if (stream.type() != pdf::kDictionary || !stream.value->container->isStream()) throwRuntimeError(kErrBadData);
  return stream;
}

// An empty dictionary returns with haveBox false and glyphFlags 0. Entries after the first one
// without d1 are not examined, so a bad entry there raises its error only when type3GlyphProcedure
// is asked for it.
Type3Boxes Type3Boxes::scan(const pdf::ObjectHandle& charProcs, const Matrix& fontMatrix) {
  Type3Boxes boxes;
  if (charProcs.type() != pdf::kDictionary) throwRuntimeError(kErrBadData);
  const int32_t count = static_cast<int32_t>(charProcs.value->container->elements.size() / 2);
  for (int32_t g = 1; g <= count; ++g) {
    pdf::ObjectHandle stream = type3GlyphProcedure(charProcs, g);
    dataio::SourceDataStream data(pdf::Stream::openDecoded(stream, false, nullptr));
    if (!boxes.add(GlyphProcedureStart::read(&data), fontMatrix)) break;
  }
  return boxes;
}

IntRect type3DeviceBox(const FixedRect& box, const Matrix& glyphMatrix) {
  FixedRect device;
  FixedRect::transformedBounds(&device, box, glyphMatrix);
  return IntRect{floorPixel(device.x0), floorPixel(device.y0), ceilPixel(device.x1), ceilPixel(device.y1)};
}

bool type3MaskFits(const IntRect& deviceBox) {
  if (deviceBox.isEmpty()) return true;
  const uint64_t w = static_cast<uint64_t>(int64_t{deviceBox.x1} - deviceBox.x0);
  const uint64_t h = static_cast<uint64_t>(int64_t{deviceBox.y1} - deviceBox.y0);
  // The cap itself still fits: under the default, 2048 x 2048 passes and 2049 x 2048 does not.
  return w * h <= type3MaskAreaCap;
}

}  // namespace fonts
}  // namespace lumora
