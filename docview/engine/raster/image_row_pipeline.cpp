/*
 * Turns packed image rows into rows of interleaved 8-bit components through a chain of stages,
 * each pulling from the one before it. buildImageRowPipeline links the stages an image needs, in
 * the order crop, colour key, unpack, decode, early colour conversion, reduction, late colour
 * conversion. A stage takes its sizes from its input when constructed, so the source's read
 * rectangle must be set first. Rows come in order with no way back, and a stage with its own
 * buffer overwrites it on the next call, so a row must be used before another is pulled.
 */
#include "engine/raster/image_row_pipeline.h"

#include <cstring>

#include "engine/compositing/pixel_source.h"
#include "engine/content/color_space.h"
#include "engine/content/image_description.h"
#include "engine/raster/color_converter.h"
#include "engine/raster/image_sampling.h"
#include "engine/runtime/checked_size.h"
#include "engine/runtime/error.h"
#include "engine/store/pdf/image_rows.h"

namespace lumora {
namespace imaging {

// Past the end the last row is repeated: with three rows, successive calls give 0, 1, 2, 2, 2.
// With no rows it returns the start of the data.
const uint8_t* MemoryImageRows::nextRow() {
  const int32_t row = next_ < height_ ? next_ : (height_ > 0 ? height_ - 1 : 0);
  if (next_ < height_) ++next_;
  return data_ + static_cast<size_t>(row) * rowBytes_;
}

// The rectangle is ignored and rows still start at the first one; CropStage does the trimming
// where the plan asks for it.
ImageRowSource* MemoryImageRows::setReadRect(const IntRect&) { return this; }

const uint8_t* ReaderImageRows::nextRow() { return reader_->nextRow(); }
// The reader's region is a corner and a size, while IntRect holds two corners with the far one
// exclusive; setReadRect converts the other way.
IntRect ReaderImageRows::bounds() const {
  const pdf::ImageRegion* r = reader_->region();
  return IntRect{r->left, r->top, r->left + r->width, r->top + r->height};
}
uint32_t ReaderImageRows::rowBytes() const { return reader_->rowBytes(); }
ImageRowSource* ReaderImageRows::setReadRect(const IntRect& r) {
  reader_->setRegion(pdf::ImageRegion{r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0});
  return this;
}

namespace {

// Lookup tables indexed by kind and by a four-bit group of the input, each entry holding all the
// samples of that group already widened to bytes. At one bit the group 1010 gives 1,0,1,0 raw,
// 255,0,255,0 scaled and 0,255,0,255 inverted.
struct Tables {
  uint32_t bits1[3][16];
  uint16_t bits2[3][16];
  uint8_t bits4[3][16];
  Tables() {
    for (int kind = 0; kind < 3; ++kind) {
      for (int n = 0; n < 16; ++n) {
        uint8_t b1[4], b2[2];
        for (int i = 0; i < 4; ++i) {
          const int v = (n >> (3 - i)) & 1;
          b1[i] = static_cast<uint8_t>(kind == kTableRaw ? v : kind == kTableScaled ? v * 255 : 255 - v * 255);
        }
        for (int i = 0; i < 2; ++i) {
          // The high pair comes first: 1101 holds samples 3 and 1, which scale to 255 and 85.
          const int v = (n >> (2 - 2 * i)) & 3;
          b2[i] = static_cast<uint8_t>(kind == kTableRaw ? v : kind == kTableScaled ? v * 85 : 255 - v * 85);
        }
        // Stored by memcpy and copied out the same way by the expanders, so the samples keep their
        // order in memory whatever the byte order of the machine.
        std::memcpy(&bits1[kind][n], b1, 4);
        std::memcpy(&bits2[kind][n], b2, 2);
        // 17 is 255 / 15, so the largest four-bit sample reaches exactly 255.
        bits4[kind][n] = static_cast<uint8_t>(kind == kTableRaw ? n : kind == kTableScaled ? n * 17 : 255 - n * 17);
      }
    }
  }
};

// Built on the first call and then shared, read only, by the pipelines that follow.
const Tables& tables() {
  static const Tables t;
  return t;
}

// Rounds up to whole bytes: 10 samples of 1 bit make (10 + 7) >> 3 = 2 bytes.
uint32_t bitsToBytes(uint32_t bits, uint32_t count) {
  const uint32_t total = checkedMulSize(bits, count).value;
  return checkedAddSize(total, 7).value >> 3;
}

// Stage base: input, output buffer, bounds and row bytes.
class Stage : public ImageRowSource {
 public:
  IntRect bounds() const override { return bounds_; }
  uint32_t rowBytes() const override { return rowBytes_; }

 protected:
  // Takes over the input's bounds; the reducing stages replace them in their own constructors,
  // after the buffer has been sized.
  Stage(ImageRowSource* input, raster::RasterContext* context, uint32_t rowBytes)
      : input_(input), bounds_(input->bounds()), rowBytes_(rowBytes) {
    // At least one byte is requested, so a zero-width row still has a buffer.
    out_ = static_cast<uint8_t*>(context->allocate(rowBytes == 0 ? 1 : rowBytes));
  }
  // Protected and not virtual, so a stage cannot be deleted through a Stage pointer.
  ~Stage() = default;
  ImageRowSource* input_;
  IntRect bounds_;
  uint32_t rowBytes_;
  uint8_t* out_;
};

// Cuts the plan's rectangle out of wider or taller rows without copying: the result points into
// the input's own row.
class CropStage final : public ImageRowSource {
 public:
  CropStage(ImageRowSource* input, const SamplingPlan& plan, int32_t bitsPerPixel)
      : input_(input), skip_(plan.y0) {
    // The shift drops any odd bits, so plan.x0 has to begin on a byte boundary; at 1 bit per pixel
    // an x0 of 16 gives offset 2.
    offset_ = static_cast<uint32_t>((static_cast<uint64_t>(bitsPerPixel) * static_cast<uint32_t>(plan.x0)) >> 3);
    rowBytes_ = bitsToBytes(static_cast<uint32_t>(bitsPerPixel), static_cast<uint32_t>(plan.x1 - plan.x0));
    bounds_ = IntRect{plan.x0, plan.y0, plan.x1, plan.y1};
  }
  const uint8_t* nextRow() override {
    // Runs dry during the first call, which therefore pulls plan.y0 + 1 rows; later calls pull
    // one.
    for (; skip_ > 0; --skip_) input_->nextRow();
    return input_->nextRow() + offset_;
  }
  IntRect bounds() const override { return bounds_; }
  uint32_t rowBytes() const override { return rowBytes_; }

 private:
  ImageRowSource* input_;
  int32_t skip_;
  uint32_t offset_;
  uint32_t rowBytes_;
  IntRect bounds_;
};

// Raw sample i of a row (bits 1, 2, 4, 8 or 16; most significant first,
// 16-bit big-endian).
inline int32_t sampleAt(const uint8_t* row, uint32_t i, int32_t bits) {
  switch (bits) {
    case 8: return row[i];
    case 16: return (row[2 * i] << 8) | row[2 * i + 1];
    default: {
      const uint32_t bit = i * static_cast<uint32_t>(bits);
      // Samples of 1, 2 or 4 bits never straddle bytes. For bits 2 and i 5, bit is 10, so the
      // sample sits in byte 1 and is shifted down by 8 - 2 - 2 = 4.
      const int32_t shift = 8 - bits - static_cast<int32_t>(bit & 7);
      return (row[bit >> 3] >> shift) & ((1 << bits) - 1);
    }
  }
}

// Replaces each pixel by one sample of the same depth: 0 when every component lies in its key
// range, all ones when some component lies outside. Keeping the depth lets the ordinary unpacking
// follow, with one component.
class ColorKeyStage final : public Stage {
 public:
  ColorKeyStage(raster::RasterContext* context, ImageRowSource* input, const ImageDescription& image)
      : Stage(input, context,
              bitsToBytes(static_cast<uint32_t>(image.bitsPerComponent),
                          static_cast<uint32_t>(input->bounds().x1 - input->bounds().x0))),
        components_(image.componentCount),
        bits_(image.bitsPerComponent),
        key_(image.colorKey) {}
  const uint8_t* nextRow() override {
    const uint8_t* in = input_->nextRow();
    // Only pixels outside the key are written below, so the rest must already be 0.
    std::memset(out_, 0, rowBytes_);
    const int32_t width = bounds_.x1 - bounds_.x0;
    const int32_t ones = bits_ == 16 ? 0xFFFF : (1 << bits_) - 1;
    uint32_t s = 0;
    for (int32_t x = 0; x < width; ++x) {
      bool outside = false;
      // There is no early exit after a miss, because s must still advance to the first sample of
      // the next pixel.
      for (int32_t k = 0; k < components_; ++k, ++s) {
        const int32_t v = sampleAt(in, s, bits_);
        // The key holds a lowest and a highest value per component, both inclusive.
        if (v < key_[2 * k] || v > key_[2 * k + 1]) outside = true;
      }
      if (!outside) continue;
      if (bits_ == 8) {
        out_[x] = 255;
      } else if (bits_ == 16) {
        out_[2 * x] = out_[2 * x + 1] = 255;
      } else {
        const uint32_t bit = static_cast<uint32_t>(x) * static_cast<uint32_t>(bits_);
        // At 4 bits, x 3 starts at bit 12, so the shift is 0 and 15 is merged into the low half of
        // byte 1.
        out_[bit >> 3] = static_cast<uint8_t>(out_[bit >> 3] | (ones << (8 - bits_ - static_cast<int32_t>(bit & 7))));
      }
    }
    return out_;
  }

 private:
  int32_t components_;
  int32_t bits_;
  // Not copied, so the image's key array has to stay valid while rows are pulled.
  const int32_t* key_;
};

// Arguments are output, input, the count of input bytes (not samples) and the lookup table.
typedef void (*Expander)(uint8_t*, const uint8_t*, uint32_t, const void*);

// Adapters that give the 16-bit routines the Expander signature; they have no use for a table.
void expand16(uint8_t* out, const uint8_t* in, uint32_t count, const void*) { takeHighBytes(out, in, count); }
void expand16Inverted(uint8_t* out, const uint8_t* in, uint32_t count, const void*) {
  takeHighBytesInverted(out, in, count);
}

// Widens or narrows every sample to one byte, so that the later stages can treat a byte as a
// component.
class UnpackStage final : public Stage {
 public:
  UnpackStage(raster::RasterContext* context, ImageRowSource* input, int32_t components, int32_t bits,
              Expander expander, const void* table)
      : Stage(input, context,
              checkedMulSize(static_cast<uint32_t>(components),
                             static_cast<uint32_t>(input->bounds().x1 - input->bounds().x0)).value),
        expander_(expander),
        table_(table),
        inBytes_(input->rowBytes()) {
    // The expanders write whole input bytes: room for every sample they hold.
    const uint32_t room = checkedMulSize(inBytes_, 8).value / static_cast<uint32_t>(bits);
    // Ten 1-bit samples occupy 2 input bytes, which expand to 16 bytes although the row has 10.
    // The larger buffer takes the surplus, while rowBytes_ stays 10 so later stages do not read
    // the padding.
    if (room > rowBytes_) work_ = static_cast<uint8_t*>(context->allocate(room));
  }
  const uint8_t* nextRow() override {
    uint8_t* dst = work_ != nullptr ? work_ : out_;
    expander_(dst, input_->nextRow(), inBytes_, table_);
    return dst;
  }

 private:
  Expander expander_;
  const void* table_;
  uint32_t inBytes_;
  uint8_t* work_ = nullptr;
};

inline uint8_t clampByte(int64_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Applies the image's decode ranges to rows of bytes. One 256-entry table serves when all
// components share a range or the image is indexed; otherwise each byte is computed from its own
// component's pair.
class DecodeStage final : public Stage {
 public:
  DecodeStage(raster::RasterContext* context, ImageRowSource* input, const ImageDescription& image)
      : Stage(input, context, input->rowBytes()), components_(image.componentCount), decode_(image.decode) {
    uniform_ = 1;
    for (int32_t k = 1; k < components_; ++k) {
      if (decode_[2 * k] != decode_[0] || decode_[2 * k + 1] != decode_[1]) uniform_ = 0;
    }
    if (image.isIndexed != 0) {
      // Indices stay indices: i maps to max x Dmin + i x (Dmax - Dmin) over
      // the index range of the bit depth.
      uniform_ = 1;
      // With 4 bits and a range from 1 down to 0, index 3 becomes 15 - 3 = 12.
      const int64_t maxv = image.bitsPerComponent >= 8 ? 255 : (1 << image.bitsPerComponent) - 1;
      for (int32_t i = 0; i < 256; ++i) {
        const int64_t v = maxv * decode_[0] + static_cast<int64_t>(i) * (static_cast<int64_t>(decode_[1]) - decode_[0]);
        table_[i] = clampByte((v + 0x8000) >> 16);
      }
      return;
    }
    if (!uniform_) return;
    // The ends of the range are first rounded to bytes and the table runs between them. Integer
    // division truncates toward zero, so 127 is added for a rising range and subtracted for a
    // falling one to round to nearest. For 1 down to 0, entry 10 is 255 + (-2550 - 127) / 255 =
    // 245.
    const int32_t o = toByte(decode_[0]);
    const int32_t m = toByte(decode_[1]);
    const int32_t d = m - o;
    for (int32_t i = 0; i < 256; ++i) {
      int32_t v = o;
      if (d > 0) {
        v = o + (i * d + 127) / 255;
        if (v > m) v = m;
      } else if (d < 0) {
        v = o + (i * d - 127) / 255;
        if (v < m) v = m;
      }
      table_[i] = clampByte(v);
    }
  }
  const uint8_t* nextRow() override {
    const uint8_t* in = input_->nextRow();
    if (uniform_) {
      for (uint32_t i = 0; i < rowBytes_; ++i) out_[i] = table_[in[i]];
      return out_;
    }
    for (uint32_t i = 0; i < rowBytes_; ++i) {
      // The byte's position gives its component, which relies on rows being interleaved and
      // starting with component 0.
      const int32_t k = static_cast<int32_t>(i % static_cast<uint32_t>(components_));
      const Fixed lo = decode_[2 * k], hi = decode_[2 * k + 1];
      // For a range of 0 to 1 the step is 65536 / 255 = 257, so byte 128 gives 32896, and (32896 -
      // 1) >> 8 is 128 again.
      int64_t g = lo + static_cast<int64_t>(in[i]) * ((static_cast<int64_t>(hi) - lo) / 255);
      const Fixed mn = lo < hi ? lo : hi, mx = lo < hi ? hi : lo;
      if (g < mn) g = mn;
      if (g > mx) g = mx;
      out_[i] = clampByte(g > 0x7fff ? (g - 1) >> 8 : g >> 8);
    }
    return out_;
  }

 private:
  // The result may lie outside 0..255 when the range does; the table entries are clamped
  // afterwards.
  static int32_t toByte(Fixed d) {
    const int64_t t = static_cast<int64_t>(d) * 255;
    if (t > 0x7fff7fff) return 255;
    return static_cast<int32_t>((t + 0x8000) >> 16);
  }
  int32_t components_;
  // Borrowed from the image, like the colour key; rows with differing ranges read it on every
  // pull.
  const Fixed* decode_;
  uint8_t uniform_;
  uint8_t table_[256];
};

// Converts one row at a time by presenting it to the converter as an image one pixel high.
class ColorConvertStage final : public Stage {
 public:
  ColorConvertStage(raster::RasterContext* context, ImageRowSource* input, const graphics::ColorSpace* space,
                    const graphics::ColorSpace* target)
      : Stage(input, context,
              checkedMulSize(static_cast<uint32_t>(target->componentCount()),
                             static_cast<uint32_t>(input->bounds().x1 - input->bounds().x0)).value),
        sourceComponents_(space->componentCount()),
        targetComponents_(target->componentCount()) {
    converter_ = space->createConverter8(target, false, &context->arena());
    width_ = input->bounds().x1 - input->bounds().x0;
    // Starts at 0 whatever the bounds say, because a row pointer addresses the row's first pixel.
    rect_ = IntRect{0, 0, width_, 1};
    srcLayout_ = raster::PlaneLayout{sourceComponents_, 0, 1, sourceComponents_, 0, 0};
    dstLayout_ = raster::PlaneLayout{targetComponents_, 0, 1, targetComponents_, 0, 0};
  }
  const uint8_t* nextRow() override {
    const uint8_t* in = input_->nextRow();
    // The descriptor type holds a mutable pointer, so the source row's const has to be cast away.
    raster::PlaneDescriptor src{const_cast<uint8_t*>(in), &rect_, &srcLayout_};
    raster::PlaneDescriptor dst{out_, &rect_, &dstLayout_};
    converter_->convertRect(dst, src, rect_);
    return out_;
  }

 private:
  color::ColorConverter* converter_;
  int32_t sourceComponents_, targetComponents_;
  int32_t width_;
  IntRect rect_;
  raster::PlaneLayout srcLayout_, dstLayout_;
};

// Averages each run of 2^shift pixels into one, component by component, rounding down. A short
// last run is filled up by repeating the row's last pixel, so it keeps the same divisor.
class HorizontalReduceStage final : public Stage {
 public:
  HorizontalReduceStage(raster::RasterContext* context, ImageRowSource* input, int32_t shift, int32_t pixelBytes)
      : Stage(input, context, reducedBytes(input->bounds(), shift, pixelBytes)), shift_(shift), pixelBytes_(pixelBytes) {
    const IntRect in = input->bounds();
    width_ = in.x1 - in.x0;
    const int32_t block = 1 << shift;
    // For width 10 and shift 2 there are 2 whole blocks and 2 pixels left over, giving (10 + 3) >>
    // 2 = 3 output pixels.
    wholeBlocks_ = (width_ & ~(block - 1)) >> shift;
    leftover_ = width_ - wholeBlocks_ * block;
    // Blocks are counted from in.x0, so this edge is exact when in.x0 is a multiple of the block.
    const int32_t nx0 = in.x0 >> shift;
    bounds_ = IntRect{nx0, in.y0, nx0 + ((width_ + block - 1) >> shift), in.y1};
  }
  const uint8_t* nextRow() override {
    const uint8_t* in = input_->nextRow();
    const int32_t block = 1 << shift_;
    uint8_t* out = out_;
    for (int32_t b = 0; b < wholeBlocks_; ++b) {
      for (int32_t k = 0; k < pixelBytes_; ++k) {
        uint32_t sum = 0;
        for (int32_t i = 0; i < block; ++i) sum += in[(b * block + i) * pixelBytes_ + k];
        *out++ = static_cast<uint8_t>(sum >> shift_);
      }
    }
    if (leftover_ > 0) {
      const int32_t start = wholeBlocks_ * block;
      for (int32_t k = 0; k < pixelBytes_; ++k) {
        uint32_t sum = 0;
        for (int32_t i = 0; i < block; ++i) {
          // With width 10 and shift 2 the last block reads pixels 8, 9, 9, 9.
          const int32_t x = i < leftover_ ? start + i : width_ - 1;
          sum += in[x * pixelBytes_ + k];
        }
        *out++ = static_cast<uint8_t>(sum >> shift_);
      }
    }
    return out_;
  }

 private:
  // Static because the base constructor needs the size before any member here is set; it must
  // agree with the width put in bounds_.
  static uint32_t reducedBytes(const IntRect& in, int32_t shift, int32_t pixelBytes) {
    const int32_t w = in.x1 - in.x0;
    const uint32_t nw = static_cast<uint32_t>((static_cast<int64_t>(w) + (1 << shift) - 1) >> shift);
    return checkedMulSize(static_cast<uint32_t>(pixelBytes), nw).value;
  }
  int32_t shift_, pixelBytes_;
  int32_t width_, wholeBlocks_, leftover_;
};

// Averages 2^shift input rows into one output row, byte by byte, so it needs no knowledge of the
// component count.
class VerticalReduceStage final : public Stage {
 public:
  VerticalReduceStage(raster::RasterContext* context, ImageRowSource* input, int32_t shift)
      : Stage(input, context, input->rowBytes()), shift_(shift) {
    const IntRect in = input->bounds();
    const int32_t block = 1 << shift;
    const int32_t ny0 = in.y0 >> shift;
    bounds_ = IntRect{in.x0, ny0, in.x1, ny0 + ((in.y1 - in.y0 + block - 1) >> shift)};
    next_ = in.y0;
    end_ = in.y1;
    // One 32-bit sum for each byte of the row, hence the factor 4.
    sums_ = static_cast<uint32_t*>(context->allocate(checkedMulSize(rowBytes_ == 0 ? 1 : rowBytes_, 4).value));
  }
  // Pulls up to a block of rows, then counts the last one again for each row the block lacks. With
  // 10 rows and shift 2, the third call sums rows 8, 9, 9, 9. Re-reading last is valid because
  // nothing is pulled from the input in between.
  const uint8_t* nextRow() override {
    const int32_t block = 1 << shift_;
    std::memset(sums_, 0, static_cast<size_t>(rowBytes_) * 4);
    const uint8_t* last = nullptr;
    int32_t taken = 0;
    for (; taken < block && next_ < end_; ++taken, ++next_) {
      last = input_->nextRow();
      for (uint32_t i = 0; i < rowBytes_; ++i) sums_[i] += last[i];
    }
    // All rows are spent: one more is pulled and counted for the whole block, so the average is
    // that row itself.
    if (last == nullptr) {
      last = input_->nextRow();
      taken = 0;
    }
    for (; taken < block; ++taken) {
      for (uint32_t i = 0; i < rowBytes_; ++i) sums_[i] += last[i];
    }
    for (uint32_t i = 0; i < rowBytes_; ++i) out_[i] = static_cast<uint8_t>(sums_[i] >> shift_);
    return out_;
  }

 private:
  int32_t shift_;
  int32_t next_, end_;
  uint32_t* sums_;
};

}  // namespace

// Writes 8 bytes for each input byte, high nibble first, including any padding bits at the row's
// end; the output needs room for 8 x count.
void expandNibblesToWords(uint8_t* out, const uint8_t* in, uint32_t count, const void* table) {
  const uint32_t* t = static_cast<const uint32_t*>(table);
  for (uint32_t i = 0; i < count; ++i, out += 8) {
    std::memcpy(out, &t[in[i] >> 4], 4);
    std::memcpy(out + 4, &t[in[i] & 15], 4);
  }
}

// The 2-bit counterpart: 4 output bytes for each input byte.
void expandNibblesToHalfwords(uint8_t* out, const uint8_t* in, uint32_t count, const void* table) {
  const uint16_t* t = static_cast<const uint16_t*>(table);
  for (uint32_t i = 0; i < count; ++i, out += 4) {
    std::memcpy(out, &t[in[i] >> 4], 2);
    std::memcpy(out + 2, &t[in[i] & 15], 2);
  }
}

// The 4-bit counterpart: 2 output bytes for each input byte.
void expandNibblesToBytes(uint8_t* out, const uint8_t* in, uint32_t count, const void* table) {
  const uint8_t* t = static_cast<const uint8_t*>(table);
  for (uint32_t i = 0; i < count; ++i, out += 2) {
    out[0] = t[in[i] >> 4];
    out[1] = t[in[i] & 15];
  }
}

// Big-endian samples keep their high byte first, so 0x12FF becomes 0x12, cut and not rounded. An
// odd byte at the end is skipped.
void takeHighBytes(uint8_t* out, const uint8_t* in, uint32_t count) {
  for (uint32_t i = 0; i + 1 < count; i += 2) *out++ = in[i];
}

void takeHighBytesInverted(uint8_t* out, const uint8_t* in, uint32_t count) {
  for (uint32_t i = 0; i + 1 < count; i += 2) *out++ = static_cast<uint8_t>(255 - in[i]);
}

// The pointer refers to static tables and stays valid after the call. Depths without a nibble
// table yield null, which suits the 16-bit expanders.
const void* sampleTable(int32_t bits, int32_t kind) {
  const Tables& t = tables();
  switch (bits) {
    case 1: return t.bits1[kind];
    case 2: return t.bits2[kind];
    case 4: return t.bits4[kind];
    default: return nullptr;
  }
}

// Must match what the last stage of buildImageRowPipeline delivers, since the caller splits rows
// into planes by this count.
int32_t pipelineComponents(const ImageDescription& image, const graphics::ColorSpace* target) {
  if (image.isImageMask || image.colorKey != nullptr || image.maskKind == kMaskSoft ||
      image.colorSpace.object.get() == nullptr) {
    return 1;
  }
  return target->componentCount();
}

ImageRowSource* buildImageRowPipeline(raster::RasterContext* context, ImageRowSource* base,
                                      const ImageDescription& image, const SamplingPlan& plan,
                                      const graphics::ColorSpace* target, WarningSink*) {
  const int32_t bits = image.bitsPerComponent;
  // Checked before any stage is built, because unpacking divides by the depth and picks its
  // expander from it.
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16) throwRuntimeError(kErrBadData);
  ImageRowSource* stage = base;
  if (plan.width != plan.x1 - plan.x0 || plan.height != plan.y1 - plan.y0) {
    stage = context->create<CropStage>(stage, plan, bits * image.componentCount);
  }
  int32_t components = image.componentCount;
  const bool keyed = image.colorKey != nullptr && !image.isImageMask;
  // Key ranges apply to raw sample values, so the test has to come before unpacking and decoding.
  // What follows is a single coverage component.
  if (keyed) {
    stage = context->create<ColorKeyStage>(context, stage, image);
    components = 1;
  }
  if (bits != 8) {
    // Keyed rows hold just zeros or all ones, which scaling takes to 0 and 255. Indexed samples
    // stay raw because they are palette positions, and a plain inversion is folded into the table.
    int32_t kind = kTableScaled;
    if (image.isIndexed && !keyed) {
      kind = kTableRaw;
    } else if (image.decodeIsInversion && !keyed) {
      kind = kTableInverted;
    }
    Expander e;
    switch (bits) {
      case 1: e = expandNibblesToWords; break;
      case 2: e = expandNibblesToHalfwords; break;
      case 4: e = expandNibblesToBytes; break;
      default: e = kind == kTableInverted ? expand16Inverted : expand16; break;
    }
    stage = context->create<UnpackStage>(context, stage, components, bits, e, sampleTable(bits, kind));
  }
  // Skipped when unpacking has already inverted the samples; 8-bit rows are not unpacked, so their
  // inversion is done here.
  if (!keyed && image.decode != nullptr && !(bits != 8 && image.decodeIsInversion && !image.isIndexed)) {
    stage = context->create<DecodeStage>(context, stage, image);
  }
  const graphics::ColorSpace* space = image.colorSpace.object.get();
  const bool convert = !keyed && image.maskKind != kMaskSoft && !image.isImageMask && space != nullptr;
  // These spaces are converted before averaging: the mean of palette indices 2 and 6 is 4, an
  // unrelated entry, and a tint transform need not be linear.
  const bool convertFirst = convert && (space->isIndexed() || space->hasTintTransform());
  if (convertFirst) {
    stage = context->create<ColorConvertStage>(context, stage, space, target);
    // The horizontal reduction takes this as its bytes per pixel, so it has to follow the
    // conversion.
    components = target->componentCount();
  }
  if (plan.reductions > 0) {
    // Reducing across first leaves the vertical stage shorter rows to sum.
    stage = context->create<HorizontalReduceStage>(context, stage, plan.reductions, components);
    stage = context->create<VerticalReduceStage>(context, stage, plan.reductions);
  }
  // Other spaces are converted after the reduction, when fewer pixels remain.
  if (convert && !convertFirst && !(space->isSameAs(target))) {
    stage = context->create<ColorConvertStage>(context, stage, space, target);
  }
  return stage;
}

}  // namespace imaging
}  // namespace lumora
