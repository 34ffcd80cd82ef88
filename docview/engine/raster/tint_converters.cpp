/*
 * Builds pixel converters that put a palette, a tint function or a tint copy in front of the
 * target components. The palette and tint classes wrap another converter and pass gamma work on to
 * it; the palette calls the wrapped one for its colours while it is constructed, the tint class
 * for each pixel. Components are bytes or 16.16 values of four bytes, as chosen at creation, and
 * the steps ds and ss are byte distances between components of one pixel. The factories at the end
 * create the converters in an arena.
 */
#include "engine/raster/tint_converters.h"

#include <cstring>
#include <type_traits>

#include "engine/raster/color_math.h"
#include "engine/runtime/arena.h"
#include "engine/runtime/error.h"

namespace lumora {
namespace color {

namespace {

// Forwards the gamma operations to the converter it is built on.
class ForwardingConverter : public ColorConverter {
 public:
  // n is the number of target components. The linearize setting is read from next once, here.
  ForwardingConverter(ColorConverter* next, int32_t n) : ColorConverter(n, next->linearize != 0), next_(next) {}
  void encodeGammaPixel(void* d, int32_t ds, const void* s, int32_t ss) override { next_->encodeGammaPixel(d, ds, s, ss); }
  void decodeGammaPixel(void* d, int32_t ds, const void* s, int32_t ss) override { next_->decodeGammaPixel(d, ds, s, ss); }
  void encodeGammaSpan(const raster::PlaneDescriptor& d, const raster::PlaneDescriptor& s, int32_t x0,
                       int32_t x1) override {
    next_->encodeGammaSpan(d, s, x0, x1);
  }
  void decodeGammaSpan(const raster::PlaneDescriptor& d, const raster::PlaneDescriptor& s, int32_t x0,
                       int32_t x1) override {
    next_->decodeGammaSpan(d, s, x0, x1);
  }
  bool isByte() const override { return next_->isByte(); }

 protected:
  // Borrowed, not deleted here: the wrapped converter must live as long as this one.
  ColorConverter* next_;
};

// Holds one row of target components per index, so a pixel costs a lookup instead of a conversion.
// With hival 3, four components and 16.16 values the table takes 4 * 4 * 4 = 64 bytes and row 2
// starts at byte 32.
class IndexedTableConverter final : public ForwardingConverter {
 public:
  IndexedTableConverter(MemoryContext* arena, ColorConverter* base, const uint8_t* lookup, int32_t hival,
                        int32_t m, bool byteFormat)
      : ForwardingConverter(base, base->componentCount), hival_(hival), byte_(byteFormat) {
    int32_t n = componentCount;
    uint32_t size = byteFormat ? 1 : 4;
    table_ = static_cast<uint8_t*>(arena->allocate(static_cast<size_t>(hival + 1) * n * size));
    // The scratch arrays hold one palette entry; createIndexedConverter limits m to their 32
    // places.
    Fixed scratch[32];
    uint8_t scratchBytes[32];
    // hival is itself a valid index, so lookup must hold (hival + 1) * m bytes: 768 for hival 255
    // and m 3.
    for (int32_t i = 0; i <= hival; ++i) {
      const uint8_t* entry = lookup + static_cast<size_t>(i) * m;
      if (byteFormat) {
        std::memcpy(scratchBytes, entry, static_cast<size_t>(m));
        base->convertPixel(table_ + static_cast<size_t>(i) * n, 1, scratchBytes, 1);
      } else {
        for (int32_t k = 0; k < m; ++k) scratch[k] = byteToFixed(entry[k]);
        base->convertPixel(table_ + static_cast<size_t>(i) * n * 4, 4, scratch, 4);
      }
    }
  }
  // The source step is unused because an index is a single component.
  void convertPixel(void* dst, int32_t ds, const void* src, int32_t) override {
    int32_t n = componentCount;
    auto* out = static_cast<uint8_t*>(dst);
    if (byte_) {
      int32_t index = *static_cast<const uint8_t*>(src);
      if (index > hival_) index = hival_;
      const uint8_t* row = table_ + static_cast<size_t>(index) * n;
      for (int32_t k = 0; k < n; ++k) out[k * ds] = row[k];
      return;
    }
    Fixed v;
    // Copied bytewise, so src need not be aligned for a Fixed.
    std::memcpy(&v, src, 4);
    // The nearest index: negative values take 0, large ones hival.
    int32_t index = v >> 16;
    // The shift rounds down: 2.75 gives row 2, and -0.5 gives -1, which becomes 0 here.
    if (index < 0) index = 0;
    if (index > hival_) index = hival_;
    const uint8_t* row = table_ + static_cast<size_t>(index) * n * 4;
    for (int32_t k = 0; k < n; ++k) std::memcpy(out + k * ds, row + 4 * k, 4);
  }

 private:
  int32_t hival_;
  bool byte_;
  uint8_t* table_;
};

// Runs two stages per pixel: the function writes its outputs to scratch_, then the alternate
// converter reads them from there. Since scratch_ belongs to the object, one converter can't serve
// two pixels at the same time.
class TintConverter final : public ForwardingConverter {
 public:
  TintConverter(MemoryContext* arena, const graphics::FunctionRef* fn, ColorConverter* alternate, bool byteFormat)
      : ForwardingConverter(alternate, alternate->componentCount), byte_(byteFormat) {
    // A null pointer and an empty reference are treated alike: bound_.evaluate stays null, which
    // convertPixel takes as the sign to skip the function.
    if (fn != nullptr && *fn) {
      bound_ = graphics::bindFunction(*fn, byteFormat ? graphics::FunctionFamily::kByte
                                                       : graphics::FunctionFamily::kFixed);
      uint32_t outputs = (*fn)->outputCount();
      // Four bytes per output are enough for either format, and a function without outputs still
      // gets room for one.
      scratch_ = static_cast<uint8_t*>(arena->allocate(4 * (outputs == 0 ? 1 : outputs)));
    }
  }
  void convertPixel(void* dst, int32_t ds, const void* src, int32_t ss) override {
    if (bound_.evaluate == nullptr) {
      // The source step is passed on too, so the pixel must already have the components the
      // alternate converter reads.
      next_->convertPixel(dst, ds, src, ss);
      return;
    }
    // Outputs are packed in scratch_, one or four bytes apart, and read back with the same step.
    int32_t step = byte_ ? 1 : 4;
    bound_(scratch_, step, src, ss);
    next_->convertPixel(dst, ds, scratch_, step);
  }

 private:
  bool byte_;
  graphics::BoundFunction bound_;
  uint8_t* scratch_ = nullptr;
};

// Wraps no other converter; the base class is picked by format, and linearize is passed as false.
template <bool kByte>
class AllColorantConverter final : public std::conditional<kByte, ByteConverter, FixedConverter>::type {
  using Base = typename std::conditional<kByte, ByteConverter, FixedConverter>::type;

 public:
  AllColorantConverter(int32_t n, bool subtractive) : Base(n, false), subtractive_(subtractive) {}
  void convertPixel(void* dst, int32_t ds, const void* src, int32_t) override {
    auto* out = static_cast<uint8_t*>(dst);
    if (kByte) {
      uint8_t t = *static_cast<const uint8_t*>(src);
      // For a byte, ~t is 255 - t: a tint of 64 gives 191 in every additive component.
      uint8_t v = subtractive_ ? t : static_cast<uint8_t>(~t);
      for (int32_t k = 0; k < this->componentCount; ++k) out[k * ds] = v;
      return;
    }
    Fixed t;
    std::memcpy(&t, src, 4);
    // Limited first so that 1 - t stays in range; a tint of 1.5 would otherwise give -0.5.
    t = clampUnit(t);
    Fixed v = subtractive_ ? t : kFixedOne - t;
    for (int32_t k = 0; k < this->componentCount; ++k) std::memcpy(out + k * ds, &v, 4);
  }

 private:
  bool subtractive_;
};

}  // namespace

ColorConverter* createIndexedConverter(MemoryContext* arena, ColorConverter* base, const uint8_t* lookup,
                                       int32_t hival, int32_t baseComponents, bool byteFormat) {
  // Checked before anything is allocated; the bound of 32 is the size of the scratch arrays the
  // constructor fills.
  if (hival < 0 || baseComponents < 1 || baseComponents > 32) throwRuntimeError(kErrBadData);
  return arena->create<IndexedTableConverter>(arena, base, lookup, hival, baseComponents, byteFormat);
}

ColorConverter* createTintConverter(MemoryContext* arena, const graphics::FunctionRef* fn, ColorConverter* alternate,
                                    bool byteFormat) {
  return arena->create<TintConverter>(arena, fn, alternate, byteFormat);
}

ColorConverter* createAllColorantConverter(MemoryContext* arena, int32_t n, bool subtractive, bool byteFormat) {
  if (byteFormat) return arena->create<AllColorantConverter<true>>(n, subtractive);
  return arena->create<AllColorantConverter<false>>(n, subtractive);
}

}  // namespace color
}  // namespace lumora
