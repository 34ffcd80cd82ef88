/*
 * Converts pixels between the gray, RGB, CMYK and Lab families, in bytes or in 16.16 words.
 * createDeviceConverter picks a converter class from the source family, target family and format
 * and builds it in an arena; convertRect then calls its convertPixel for the pixels of a
 * rectangle. Source and destination carry their own byte step from one component to the next, so
 * interleaved and separated layouts share the same code. The gamma functions are a separate path
 * that works on pixels already in the converter's output family. Apart from the Lab result cache,
 * converting a pixel changes no converter state.
 */
#include "engine/raster/color_converter.h"

#include <cstring>

#include "engine/raster/cmyk_to_rgb.h"
#include "engine/raster/color_math.h"
#include "engine/runtime/arena.h"
#include "engine/runtime/error.h"

namespace lumora {
namespace color {

namespace {

// The step counts bytes, for 16.16 data too: with step 4, component 1 is the word at bytes 4 to 7.
inline uint8_t* at(void* p, int32_t step, int32_t i) { return static_cast<uint8_t*>(p) + step * i; }
inline const uint8_t* at(const void* p, int32_t step, int32_t i) {
  return static_cast<const uint8_t*>(p) + step * i;
}
// Copied bytewise because p + step * i need not be aligned for a 32-bit load.
inline Fixed word(const void* p, int32_t step, int32_t i) {
  Fixed v;
  std::memcpy(&v, at(p, step, i), 4);
  return v;
}
inline void putWord(void* p, int32_t step, int32_t i, Fixed v) { std::memcpy(at(p, step, i), &v, 4); }

// ---- byte converters ---------------------------------------------------------

class ByteIdentityConverter final : public ByteConverter {
 public:
  ByteIdentityConverter(int32_t n, bool lin) : ByteConverter(n, lin) {
    // The copy fields record that output component i is source component i. Wider pixels leave
    // them as the base constructor set them.
    if (n > 4) return;
    copiesComponents = kCopiesBytes;
    for (int32_t i = 0; i < n; ++i) copiedFrom[i] = static_cast<uint8_t>(i);
  }
  void convertPixel(void* dst, int32_t ds, const void* src, int32_t ss) override {
    for (int32_t i = 0; i < componentCount; ++i) {
      uint8_t v = *at(src, ss, i);
      *at(dst, ds, i) = linearize ? linearizeByte(v) : v;
    }
  }
};

class ByteGrayToRgbConverter final : public ByteConverter {
 public:
  ByteGrayToRgbConverter(bool lin) : ByteConverter(3, lin) {}
  void convertPixel(void* dst, int32_t ds, const void* src, int32_t) override {
    // The source byte is read before the first write, so dst and src may be the same pixel.
    uint8_t v = *static_cast<const uint8_t*>(src);
    if (linearize) v = linearizeByte(v);
    *at(dst, ds, 0) = *at(dst, ds, 1) = *at(dst, ds, 2) = v;
  }
};

class ByteRgbToGrayConverter final : public ByteConverter {
 public:
  ByteRgbToGrayConverter(bool lin) : ByteConverter(1, lin) {}
  void convertPixel(void* dst, int32_t, const void* src, int32_t ss) override {
    uint8_t r = *at(src, ss, 0), g = *at(src, ss, 1), b = *at(src, ss, 2);
    if (linearize) {
      r = linearizeByte(r);
      g = linearizeByte(g);
      b = linearizeByte(b);
    }
    // The weights are about 0.30, 0.59 and 0.11 in 16.16 and add up to exactly 65536, so a neutral
    // pixel keeps its level apart from rounding. Changing one of them means adjusting another to
    // keep that sum.
    Fixed y = mulFixed(byteToFixed(r), 19660) + mulFixed(byteToFixed(g), 38666) + mulFixed(byteToFixed(b), 7210);
    *static_cast<uint8_t*>(dst) = fixedToByte(y);
  }
};

// Uses plain subtraction of inks rather than the grid table, so its gray is not the gray of the
// colour that ByteCmykToRgbConverter gives for the same pixel.
class ByteCmykToGrayConverter final : public ByteConverter {
 public:
  ByteCmykToGrayConverter(bool lin) : ByteConverter(1, lin) {}
  void convertPixel(void* dst, int32_t, const void* src, int32_t ss) override {
    uint32_t k = *at(src, ss, 3);
    uint32_t rgb[3];
    for (int32_t i = 0; i < 3; ++i) {
      uint32_t c = *at(src, ss, i);
      // The comparison comes first because the values are unsigned and would wrap below zero. With
      // k = 200 and c = 100 only 55 is left, so the result is 0; with k = 55 it is 255 - 55 - 100
      // = 100.
      rgb[i] = c <= 255 - k ? 255 - k - c : 0;
      if (linearize) rgb[i] = linearizeByte(static_cast<uint8_t>(rgb[i]));
    }
    *static_cast<uint8_t*>(dst) = mixGrayBytes(rgb[0], rgb[1], rgb[2]);
  }
};

class ByteCmykToRgbConverter final : public ByteConverter {
 public:
  ByteCmykToRgbConverter(bool lin) : ByteConverter(3, lin) {}
  void convertPixel(void* dst, int32_t ds, const void* src, int32_t ss) override {
    // Packs c into the lowest byte and k into the highest, the order cmykToRgb expects. The result
    // has red in bits 8 to 15 and leaves the lowest byte unused, hence the shifts from 8 upward.
    uint32_t in = uint32_t(*at(src, ss, 0)) | uint32_t(*at(src, ss, 1)) << 8 | uint32_t(*at(src, ss, 2)) << 16 |
                  uint32_t(*at(src, ss, 3)) << 24;
    uint32_t out = 0;
    cmykToRgb(&in, &out, 1);
    *at(dst, ds, 0) = static_cast<uint8_t>(out >> 8);
    *at(dst, ds, 1) = static_cast<uint8_t>(out >> 16);
    *at(dst, ds, 2) = static_cast<uint8_t>(out >> 24);
  }
};

// Byte Lab to RGB (n 3) or to gray (n 1), through the result cache.
class ByteLabConverter final : public ByteConverter {
 public:
  // The cache entries come from the arena, so the converter must not be used after that arena is
  // released.
  ByteLabConverter(MemoryContext* arena, int32_t n, bool lin, const Fixed* range) : ByteConverter(n, lin) {
    static const Fixed kUnit[4] = {0, kFixedOne, 0, kFixedOne};
    std::memcpy(range_, range != nullptr ? range : kUnit, sizeof range_);
    cache_.init(arena, static_cast<uint32_t>(n));
  }
  void convertPixel(void* dst, int32_t ds, const void* src, int32_t ss) override {
    uint32_t l = *at(src, ss, 0), a = *at(src, ss, 1), b = *at(src, ss, 2);
    uint32_t key = l | a << 8 | b << 16;
    // The low three bits of l, a and b form a slot number from 0 to 511, so neighbouring colours
    // fall into different slots. For l = 9, a = 2, b = 1 it is 1 + 16 + 64 = 81. Colours that
    // share a slot overwrite each other, which is why the full 24-bit key is compared.
    uint32_t index = (l & 7) | (a & 7) << 3 | (b & 7) << 6;
    uint8_t* entry = cache_.entries + index * cache_.n;
    if (cache_.keys[index] != key) {
      Fixed xyz[3], rgb[3];
      labToXyz(byteToFixed(l), byteToFixed(a), byteToFixed(b), xyz);
      xyzToLinearRgb(xyz, rgb);
      cache_.keys[index] = key;
      uint8_t c[3];
      for (int i = 0; i < 3; ++i) {
        c[i] = compandToByte(rgb[i]);
        // Linearizing works on the companded byte, so the cached entry is already final. A hit
        // applies nothing further, and the cache therefore depends on linearize staying the same
        // for the life of the converter.
        if (linearize) c[i] = linearizeByte(c[i]);
      }
      // An entry is only as wide as the output, one byte for gray, so copying three bytes there
      // would run into the next slots.
      if (componentCount == 3)
        std::memcpy(entry, c, 3);
      else
        entry[0] = mixGrayBytes(c[0], c[1], c[2]);
    }
    for (int32_t i = 0; i < componentCount; ++i) *at(dst, ds, i) = entry[i];
  }

 private:
  Fixed range_[4];
  LabResultCache cache_;
};

// ---- 16.16 converters --------------------------------------------------------

class FixedIdentityConverter final : public FixedConverter {
 public:
  FixedIdentityConverter(int32_t n, bool lin) : FixedConverter(n, lin) {
    if (n > 4) return;
    copiesComponents = kCopiesWords;
    for (int32_t i = 0; i < n; ++i) copiedFrom[i] = static_cast<uint8_t>(i);
  }
  void convertPixel(void* dst, int32_t ds, const void* src, int32_t ss) override {
    for (int32_t i = 0; i < componentCount; ++i) {
      // Clamping comes before linearizing, so values outside 0 to 1.0 are cut to the nearer end
      // first.
      Fixed v = clampUnit(word(src, ss, i));
      putWord(dst, ds, i, linearize ? linearizeFixed(v) : v);
    }
  }
};

class FixedGrayToRgbConverter final : public FixedConverter {
 public:
  FixedGrayToRgbConverter(bool lin) : FixedConverter(3, lin) { copiesComponents = kCopiesWords; }
  void convertPixel(void* dst, int32_t ds, const void* src, int32_t) override {
    // Step 0 is enough because only component 0 is read.
    Fixed v = clampUnit(word(src, 0, 0));
    if (linearize) v = linearizeFixed(v);
    for (int32_t i = 0; i < 3; ++i) putWord(dst, ds, i, v);
  }
};

class FixedRgbToGrayConverter final : public FixedConverter {
 public:
  FixedRgbToGrayConverter(bool lin) : FixedConverter(1, lin) {}
  void convertPixel(void* dst, int32_t, const void* src, int32_t ss) override {
    Fixed c[3];
    for (int32_t i = 0; i < 3; ++i) {
      c[i] = word(src, ss, i);
      if (linearize) c[i] = linearizeFixed(c[i]);
    }
    // Same weights as the byte version; the clamp on the sum keeps the stored gray within 0 to
    // 1.0.
    putWord(dst, 0, 0, clampUnit(mulFixed(c[0], 19660) + mulFixed(c[1], 38666) + mulFixed(c[2], 7210)));
  }
};

class FixedCmykToGrayConverter final : public FixedConverter {
 public:
  FixedCmykToGrayConverter(bool lin) : FixedConverter(1, lin) {}
  void convertPixel(void* dst, int32_t, const void* src, int32_t ss) override {
    Fixed k = clampUnit(word(src, ss, 3));
    Fixed c[3];
    for (int32_t i = 0; i < 3; ++i) {
      // Both operands are clamped to 0 to 1.0, so the difference lies between -1.0 and 1.0 and
      // cannot overflow. Ink beyond full coverage comes out negative and becomes 0 on the next
      // line.
      Fixed v = kFixedOne - k - clampUnit(word(src, ss, i));
      c[i] = v < 0 ? 0 : v;
      if (linearize) c[i] = linearizeFixed(c[i]);
    }
    putWord(dst, 0, 0, clampUnit(mixGray(c[0], c[1], c[2])));
  }
};

class FixedCmykToRgbConverter final : public FixedConverter {
 public:
  FixedCmykToRgbConverter(bool lin) : FixedConverter(3, lin) {}
  void convertPixel(void* dst, int32_t ds, const void* src, int32_t ss) override {
    uint32_t in = 0;
    // The grid lookup takes bytes, so 16.16 input is reduced to 256 levels per ink here, and the
    // output words likewise hold only byte-level values.
    for (int32_t i = 0; i < 4; ++i) in |= uint32_t(fixedToByte(word(src, ss, i))) << (8 * i);
    uint32_t out = 0;
    cmykToRgb(&in, &out, 1);
    for (int32_t i = 0; i < 3; ++i) putWord(dst, ds, i, byteToFixed((out >> (8 * (i + 1))) & 0xFF));
  }
};

// 16.16 Lab (L in 0..100, a and b within the range) to RGB or gray.
class FixedLabConverter final : public FixedConverter {
 public:
  FixedLabConverter(int32_t n, bool lin, const Fixed* range) : FixedConverter(n, lin) {
    static const Fixed kDefault[4] = {-(128 << 16), 127 << 16, -(128 << 16), 127 << 16};
    std::memcpy(range_, range != nullptr ? range : kDefault, sizeof range_);
  }
  void convertPixel(void* dst, int32_t ds, const void* src, int32_t ss) override {
    // Clamps v to the range and returns its position in it as a fraction from 0 to 1.0. With the
    // default range, a = 0 gives 128 / 255, about 0.502. The differences are formed in 64 bits
    // because subtracting a negative lower bound could overflow a Fixed.
    auto normalise = [](Fixed v, Fixed lo, Fixed hi) {
      Fixed c = v < lo ? lo : v > hi ? hi : v;
      return FixedDiv(static_cast<Fixed>(static_cast<int64_t>(c) - lo),
                      static_cast<Fixed>(static_cast<int64_t>(hi) - lo));
    };
    Fixed l = word(src, ss, 0);
    // 0x640000 is 100.0; dividing the clamped value by the integer 100 turns L into a fraction, so
    // 50.0 becomes 32768, which is 0.5.
    l = (l < 0 ? 0 : l > 0x640000 ? 0x640000 : l) / 100;
    Fixed a = normalise(word(src, ss, 1), range_[0], range_[1]);
    Fixed b = normalise(word(src, ss, 2), range_[2], range_[3]);
    Fixed xyz[3], rgb[3];
    labToXyz(l, a, b, xyz);
    xyzToLinearRgb(xyz, rgb);
    for (int i = 0; i < 3; ++i) {
      // Lab can describe colours outside the RGB gamut, so the companded value is clamped before
      // it is linearized or mixed to gray.
      rgb[i] = clampUnit(compand(rgb[i]));
      if (linearize) rgb[i] = linearizeFixed(rgb[i]);
    }
    if (componentCount == 3)
      for (int32_t i = 0; i < 3; ++i) putWord(dst, ds, i, rgb[i]);
    else
      putWord(dst, 0, 0, mixGray(rgb[0], rgb[1], rgb[2]));
  }

 private:
  Fixed range_[4];
};

}  // namespace

// ---- shared operations -------------------------------------------------------

void ColorConverter::convertRect(const raster::PlaneDescriptor& dst, const raster::PlaneDescriptor& src,
                                 const IntRect& rect) {
  int32_t ds = dst.layout->componentStep, ss = src.layout->componentStep;
  // Upper bounds are exclusive, so an empty rectangle converts nothing. Both planes are addressed
  // with the same x and y; the caller must keep rect inside both.
  for (int32_t y = rect.y0; y < rect.y1; ++y)
    for (int32_t x = rect.x0; x < rect.x1; ++x) convertPixel(dst.pixel(x, y), ds, src.pixel(x, y), ss);
}

// Handles one row, the first row of each plane's own rect, so the two rows may have different y
// values while x is shared. x1 is exclusive.
void ColorConverter::encodeGammaSpan(const raster::PlaneDescriptor& dst, const raster::PlaneDescriptor& src,
                                     int32_t x0, int32_t x1) {
  for (int32_t x = x0; x < x1; ++x)
    encodeGammaPixel(dst.pixel(x, dst.rect->y0), dst.layout->componentStep, src.pixel(x, src.rect->y0),
                     src.layout->componentStep);
}

void ColorConverter::decodeGammaSpan(const raster::PlaneDescriptor& dst, const raster::PlaneDescriptor& src,
                                     int32_t x0, int32_t x1) {
  for (int32_t x = x0; x < x1; ++x)
    decodeGammaPixel(dst.pixel(x, dst.rect->y0), dst.layout->componentStep, src.pixel(x, src.rect->y0),
                     src.layout->componentStep);
}

// componentCount is the converter's output count, so src must hold pixels of the target family
// here: a CMYK to gray converter reads one component, not four.
void ByteConverter::encodeGammaPixel(void* dst, int32_t ds, const void* src, int32_t ss) {
  for (int32_t i = 0; i < componentCount; ++i) *at(dst, ds, i) = gammaByte(*at(src, ss, i), kGammaEncode);
}

void ByteConverter::decodeGammaPixel(void* dst, int32_t ds, const void* src, int32_t ss) {
  for (int32_t i = 0; i < componentCount; ++i) *at(dst, ds, i) = gammaByte(*at(src, ss, i), kGammaDecode);
}

void FixedConverter::encodeGammaPixel(void* dst, int32_t ds, const void* src, int32_t ss) {
  // The clamp follows the power so that the stored word stays within 0 to 1.0.
  for (int32_t i = 0; i < componentCount; ++i) putWord(dst, ds, i, clampUnit(unitPow(word(src, ss, i), kGammaEncode)));
}

void FixedConverter::decodeGammaPixel(void* dst, int32_t ds, const void* src, int32_t ss) {
  for (int32_t i = 0; i < componentCount; ++i) putWord(dst, ds, i, clampUnit(unitPow(word(src, ss, i), kGammaDecode)));
}

void LabResultCache::init(MemoryContext* arena, uint32_t outputs) {
  std::memset(keys, 0, sizeof keys);
  // A zeroed key must not pass for a stored colour. Key 0 belongs to slot 0, so that slot starts
  // with 1, a key that maps to slot 1 and can never be asked for here. In the other slots 0 is
  // already impossible, because their keys have a nonzero low bit group.
  keys[0] = 1;
  n = outputs;
  entries = static_cast<uint8_t*>(arena->allocate(512 * outputs));
  std::memset(entries, 0, 512 * outputs);
}

// An unknown family gives 0 rather than an error, so a caller has to test for it before using the
// result as a count.
int32_t familyComponents(int32_t family) {
  switch (family) {
    case kFamilyGray: return 1;
    case kFamilyRGB: return 3;
    case kFamilyCMYK: return 4;
    case kFamilyLab: return 3;
    default: return 0;
  }
}

// s is the source family and t the target. The converter lives in the arena and is not freed
// separately. labRange matters only for a Lab source, where null selects the converter's default
// range. A pair without a converter raises kErrUnsupported before anything is allocated.
ColorConverter* createDeviceConverter(MemoryContext* arena, int32_t s, const Fixed* labRange, int32_t t,
                                      bool byteFormat, bool lin) {
  if (t == kFamilyRGB) {
    switch (s) {
      case kFamilyRGB:
        if (byteFormat) return arena->create<ByteIdentityConverter>(3, lin);
        return arena->create<FixedIdentityConverter>(3, lin);
      case kFamilyGray:
        if (byteFormat) return arena->create<ByteGrayToRgbConverter>(lin);
        return arena->create<FixedGrayToRgbConverter>(lin);
      case kFamilyCMYK:
        if (byteFormat) return arena->create<ByteCmykToRgbConverter>(lin);
        return arena->create<FixedCmykToRgbConverter>(lin);
      case kFamilyLab:
        if (byteFormat) return arena->create<ByteLabConverter>(arena, 3, lin, labRange);
        return arena->create<FixedLabConverter>(3, lin, labRange);
      default:
        throwRuntimeError(kErrUnsupported);
    }
  }
  // CMYK output is available from CMYK alone; there is no separation from the other families.
  if (t == kFamilyCMYK) {
    if (s != kFamilyCMYK) throwRuntimeError(kErrUnsupported);
    if (byteFormat) return arena->create<ByteIdentityConverter>(4, lin);
    return arena->create<FixedIdentityConverter>(4, lin);
  }
  if (t != kFamilyGray) throwRuntimeError(kErrUnsupported);
  switch (s) {
    case kFamilyGray:
      if (byteFormat) return arena->create<ByteIdentityConverter>(1, lin);
      return arena->create<FixedIdentityConverter>(1, lin);
    case kFamilyRGB:
      if (byteFormat) return arena->create<ByteRgbToGrayConverter>(lin);
      return arena->create<FixedRgbToGrayConverter>(lin);
    case kFamilyCMYK:
      if (byteFormat) return arena->create<ByteCmykToGrayConverter>(lin);
      return arena->create<FixedCmykToGrayConverter>(lin);
    case kFamilyLab:
      if (byteFormat) return arena->create<ByteLabConverter>(arena, 1, lin, labRange);
      return arena->create<FixedLabConverter>(1, lin, labRange);
    default:
      throwRuntimeError(kErrUnsupported);
  }
}

}  // namespace color
}  // namespace lumora
