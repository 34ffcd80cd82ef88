/*
 * Turns an image dictionary, with help from the stream's decoder when there is one, into a checked
 * description for the painters. Loading settles size, mask kind, bit depth and colour space first,
 * because the Decode step needs the component count, the depth and the Indexed flag. Decode values
 * are then normalised so that painters can test for a null array or the inversion flag instead of
 * comparing numbers. Malformed input ends in a runtime error, not in a partly usable description.
 */
#include "engine/content/image_description.h"

#include <cstring>

#include "engine/content/color_space_factory.h"
#include "engine/runtime/arena.h"
#include "engine/runtime/checked_size.h"
#include "engine/runtime/error.h"
#include "engine/store/dataio/image_decoder_info.h"
#include "engine/store/pdf/access.h"

namespace lumora {
namespace imaging {
namespace {

[[noreturn]] void bad() { throwRuntimeError(kErrBadData); }

bool validDepth(int32_t bits) { return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16; }

// An absent entry fails the type test just as a wrong type does, so callers need no separate check
// for presence.
int32_t requiredInteger(const pdf::ObjectHandle& dict, const char* key) {
  const pdf::ObjectHandle v = pdf::Dictionary::get(dict, key);
  if (v.type() != pdf::kInteger) bad();
  return pdf::ObjectHandle::intValue(v.value);
}

bool optionalBoolean(const pdf::ObjectHandle& dict, const char* key) {
  const pdf::ObjectHandle v = pdf::Dictionary::get(dict, key);
  if (v.isNull()) return false;
  if (v.type() != pdf::kBoolean) bad();
  return v.value->i != 0;
}

}  // namespace

// Each step is checked for 32-bit overflow. A 1-bit, one-component row 10 pixels wide gives (10 +
// 7) / 8 = 2 bytes; three 8-bit components at width 5 give 127 / 8 = 15. The width must not be
// negative, as it is converted to unsigned.
uint32_t ImageDescription::rowBytes() const {
  const uint32_t bits = checkedMulSize(static_cast<uint32_t>(bitsPerComponent),
                                       static_cast<uint32_t>(componentCount)).value;
  const uint32_t total = checkedMulSize(bits, static_cast<uint32_t>(width)).value;
  return checkedAddSize(total, 7).value / 8;
}

void ImageDescription::setDecode(AppContext*, MemoryContext* arena, const pdf::ObjectHandle* value) {
  if (value == nullptr || value->isNull()) {
    applyDecode(arena, nullptr, 0);
    return;
  }
  if (value->type() != pdf::kArray) bad();
  const uint32_t count = pdf::Array::count(*value);
  // Needs componentCount to be set already. Entries past the first two per component are ignored.
  const uint32_t n = static_cast<uint32_t>(componentCount) * 2;
  if (count < n) bad();
  Fixed* values = static_cast<Fixed*>(arena->allocate(checkedMulSize(n == 0 ? 1 : n, sizeof(Fixed)).value));
  for (uint32_t i = 0; i < n; ++i) values[i] = pdf::Array::getNumber(*value, i);
  applyDecode(arena, values, n);
}

void ImageDescription::applyDecode(MemoryContext* arena, const Fixed* values, uint32_t count) {
  decode = nullptr;
  decodeIsInversion = 0;
  if (values != nullptr) {
    const uint32_t n = static_cast<uint32_t>(componentCount) * 2;
    if (count < n) bad();
    Fixed* d = static_cast<Fixed*>(arena->allocate(checkedMulSize(n == 0 ? 1 : n, sizeof(Fixed)).value));
    bool identity = true;
    // Largest sample value for the depth: 15 for 4 bits, 255 for 8. Depths outside 1 to 8 are
    // treated as 8, which also keeps the shift small.
    const int32_t maxIndex = (1 << (bitsPerComponent > 8 || bitsPerComponent < 1 ? 8 : bitsPerComponent)) - 1;
    for (uint32_t i = 0; i < n; ++i) {
      // Indexed Decode values are palette indices, so they are scaled down to the 0 to 1.0 range
      // of other spaces. At 4 bits the default pair 0, 15 becomes 0, 15.0 / 15 = 1.0 and is
      // recognised as the identity below.
      d[i] = isIndexed ? values[i] / maxIndex : values[i];
      if (d[i] != ((i & 1) ? kFixedOne : 0)) identity = false;
    }
    if (!identity) decode = d;
  }
  // Image masks have their output flipped, and so never end with a null decode. An absent or
  // default array becomes (1.0, 0), while an explicit 1, 0 becomes (0, 1.0), an identity that is
  // stored all the same.
  if (isImageMask) {
    if (decode != nullptr) {
      decode[0] = kFixedOne - decode[0];
      decode[1] = kFixedOne - decode[1];
    } else {
      decode = static_cast<Fixed*>(arena->allocate(2 * sizeof(Fixed)));
      decode[0] = kFixedOne;
      decode[1] = 0;
    }
  }
  // Tested after the mask flip, so a mask with the default Decode counts as an inversion. One
  // differing pair is enough to clear the flag.
  if (decode != nullptr && !isIndexed) {
    decodeIsInversion = 1;
    for (int32_t k = 0; k < componentCount; ++k) {
      if (decode[2 * k] != kFixedOne || decode[2 * k + 1] != 0) decodeIsInversion = 0;
    }
  }
}

void ImageDescription::checkColorSpace() {
  // Only direct and Indexed spaces can describe samples, so a Pattern space is refused here.
  if (colorSpace.kind != graphics::kKindDirect && colorSpace.kind != graphics::kKindIndexed) bad();
  componentCount = colorSpace.componentCount;
  // Rows carry componentCount samples a pixel and the colour conversion
  // reads the space's own number: a decoder's channels that the space it
  // names does not have (three channels labelled CMYK, say) are refused.
  if (colorSpace.kind == graphics::kKindDirect && colorSpace.object.get() != nullptr &&
      colorSpace.object->componentCount() != componentCount)
    bad();
  if (!validDepth(bitsPerComponent)) bad();
}

void ImageXObject::load(ImageDescription* d, AppContext* context, const pdf::ObjectHandle& dict,
                        const pdf::ObjectHandle* resources, MemoryContext* arena,
                        dataio::ImageDecoderInfo* decoder, int32_t colorKeyCount) {
  d->width = requiredInteger(dict, "Width");
  d->height = requiredInteger(dict, "Height");
  if (d->width < 0 || d->height < 0) bad();
  d->decoderDescribed = decoder != nullptr ? decoder->query3() : 0;
  d->isImageMask = optionalBoolean(dict, "ImageMask") ? 1 : 0;
  // A mask has one 1-bit component by definition, so its depth and colour space entries are not
  // read and maskKind keeps its default.
  if (d->isImageMask) {
    d->bitsPerComponent = 1;
    d->componentCount = 1;
  } else {
    const pdf::ObjectHandle smask = pdf::Dictionary::get(dict, "SMask");
    if (!smask.isNull() && smask.type() != pdf::kDictionary) bad();
    const pdf::ObjectHandle mask = pdf::Dictionary::get(dict, "Mask");
    // The order sets the precedence: alpha carried in the image data wins over an SMask entry,
    // which wins over Mask.
    if (decoder != nullptr && decoder->query9() != 0 && pdf::Dictionary::getIntegerOr(dict, "SMaskInData", 0) != 0) {
      d->maskKind = kMaskSoft;
    } else if (!smask.isNull()) {
      d->maskKind = kMaskSoft;
    } else if (!mask.isNull()) {
      // The type of Mask tells its two forms apart: an array lists colour-key ranges, anything
      // else is taken as a stencil.
      d->maskKind = mask.type() == pdf::kArray ? kMaskColorKey : kMaskStencil;
    } else {
      d->maskKind = kMaskNone;
    }
    if (decoder != nullptr && decoder->query2() != 0) {
      d->bitsPerComponent = decoder->query6();
    } else {
      d->bitsPerComponent = requiredInteger(dict, "BitsPerComponent");
    }
    graphics::ColorSpaceRequest request;
    request.inlineAbbreviations = true;
    // The depth has to be known by now, since it is part of the colour-space request.
    request.sixteenBit = d->bitsPerComponent == 16;
    const pdf::ObjectHandle cs = pdf::Dictionary::get(dict, "ColorSpace");
    if (cs.type() == pdf::kName || cs.type() == pdf::kArray) {
      if (cs.type() == pdf::kArray && pdf::Array::get(cs, 0).type() != pdf::kName) bad();
      d->colorSpace = graphics::colorSpaceFromValue(context, arena, cs, resources, request);
      d->isIndexed = d->colorSpace.kind == graphics::kKindIndexed ? 1 : 0;
    } else {
      // Without a usable ColorSpace entry only the decoder can supply the space, so having neither
      // is an error.
      if (decoder == nullptr) bad();
      decoder->colorSpace(&d->colorSpace);
      if (d->colorSpace.isUnset()) bad();
      d->isIndexed = d->colorSpace.kind == graphics::kKindIndexed ? 1 : 0;
    }
    d->checkColorSpace();
  }
  if (colorKeyCount == 0) {
    const pdf::ObjectHandle decode = pdf::Dictionary::get(dict, "Decode");
    d->setDecode(context, arena, &decode);
  } else {
    // A non-zero count marks the second load of a colour-key image. Three components need exactly
    // 6 integers, a minimum and a maximum for each; here, unlike Decode, extra entries are an
    // error.
    if (d->maskKind == kMaskColorKey && !d->isImageMask) {
      const pdf::ObjectHandle mask = pdf::Dictionary::get(dict, "Mask");
      if (mask.type() != pdf::kArray) bad();
      const uint32_t n = static_cast<uint32_t>(colorKeyCount) * 2;
      if (pdf::Array::count(mask) != n) bad();
      d->colorKey = static_cast<int32_t*>(arena->allocate(checkedMulSize(n, 4).value));
      for (uint32_t i = 0; i < n; ++i) {
        if (pdf::Array::get(mask, i).type() != pdf::kInteger) bad();
        d->colorKey[i] = pdf::Array::getInteger(mask, i);
      }
    }
    // Decode is left out on purpose: key ranges are given in raw sample values, so this reading
    // must not be remapped.
    d->setDecode(context, arena, nullptr);
  }
}

}  // namespace imaging
}  // namespace lumora
