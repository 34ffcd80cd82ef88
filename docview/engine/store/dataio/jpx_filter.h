// The JPXDecode filter: a block source over the JPEG 2000 decoder. The
// compressed bytes reach the decoder through random access over the
// upstream's decoded blocks; each output block is one row of tiles at the
// chosen reduction, components interleaved per pixel, one byte per sample
// up to 8 bits and two bytes (big-endian) above, at the component's own
// precision. The filter also answers the image-information interface.
#pragma once

#include <cstdint>

#include "engine/runtime/error.h"
#include "engine/store/dataio/cached_access.h"
#include "engine/store/dataio/data_stream.h"
#include "engine/store/dataio/filter.h"
#include "engine/store/dataio/image_decoder_info.h"
#include "jpx/JP2KLib.h"

namespace lumora {
namespace dataio {

// The decoder's image object and its options, released together.
class JPXImageHolder {
 public:
  JPXImageHolder() = default;
  ~JPXImageHolder() { reset(); }
  JPXImageHolder(const JPXImageHolder&) = delete;
  JPXImageHolder& operator=(const JPXImageHolder&) = delete;
  // Creates both; runtime error 0 when the decoder's memory cannot supply them.
  void create();
  // Destroys the image (with its header records) and the options.
  void reset();

  JP2KImage* image = nullptr;
  JP2KDecOpt* options = nullptr;
};

// Decoder results 1..31 as engine errors (8, 9: out of memory; 28: 1;
// 29..31: unsupported; others 2); any other value is runtime error 1.
int32_t mapJPXResult(int32_t result);

class JPXFilter final : public BlockSource, private ImageDecoderInfo {
 public:
  // Measures the upstream and reads the image header. Throws an upstream
  // error unchanged, a decoder failure as mapJPXResult gives it.
  explicit JPXFilter(const BlockSourceRef& head);
  ~JPXFilter() override;

  // The next row of tiles, or a zero-length block at the end. Errors stored
  // by the stream callbacks are thrown here.
  BlockRef getNextBlock() override;
  void reset() override {}
  bool isAtEnd() override { return endFlag_ != 0; }
  uint32_t memoryUsed() const override { return 656; }

  ImageDecoderInfo* info() { return this; }
  JP2KImage* image() const { return holder_.image; }
  int32_t inputLength() const { return inputLength_; }

  // ImageDecoderInfo. setScale picks the smallest reduction r with
  // 2^r >= denominator (capped at the image's levels), answers 2^r with
  // the image size at that reduction; it applies from the next row of tiles.
  int32_t setScale(int32_t denominator, int32_t* width, int32_t* height) override;
  int32_t query2() override { return 1; }
  int32_t query3() override { return 1; }
  // 1: the colour channels; 0: the single component without a colour role.
  void setChannelSelection(bool flag) override { selectColour_ = flag ? 1 : 0; }
  int32_t channelSelection() override { return selectColour_; }
  int32_t query6() override { return 8; }
  int32_t componentBitDepth(int32_t component) override;
  // Gray, RGB (sYCC and e-sYCC decode to RGB) or CMYK from the image's
  // colour specifications, or an indexed space over one of them for a
  // paletted image; asked only where the image dictionary gives no colour
  // space. Runtime error 5 for 16-bit or deeper colour components; quiet
  // runtime error 5 for ICC-based, CIELab and CIEJab colour; runtime error 2
  // for a palette the engine cannot hold.
  void colorSpace(graphics::ColorSpaceHandle* out) override;
  int32_t query9() override { return transparency_ != 4 ? 1 : 0; }
  int32_t unhandledColorSpace(int32_t* out3) override;

  // The stream callbacks handed to the decoder.
  static void* streamOpen(void* base, int32_t mode);
  static int32_t streamClose(void* handle);
  static int32_t streamRead(void* handle, uint8_t* dst, int32_t count);
  static int32_t streamWrite(void* handle, const uint8_t* src, int32_t count);
  static int64_t streamSeek(void* handle, int32_t origin, int32_t offset);
  static int64_t streamTell(void* handle);
  static int32_t streamSeekable(void* base);
  static int32_t streamReadable(void* base);
  static int32_t streamWritable(void* base);

 private:
  void storeCurrentException();
  void throwStored();
  [[noreturn]] void throwDecoderError(int32_t result);
  int32_t colourChannels();
  bool paletteOrSingle();
  int32_t colourComponent(int32_t channel);
  // The colour specification chosen, or null; sets unhandledSpace_ for an
  // enumerated space the engine cannot use.
  const JP2KColorSpec* chooseColorSpec();
  BlockRef decodeTileRow();

  Heap* heap_;
  JPXImageHolder holder_;
  int32_t transparency_ = 4;
  uint8_t selectColour_ = 1;
  RandomAccessSourceRef access_;
  RandomAccessDataStream* stream_ = nullptr;
  JP2KStreamProcsEx procs_;
  int32_t inputLength_ = 0;
  int32_t reduction_ = 0;
  uint8_t endFlag_ = 0;
  int32_t nextRow_ = 0;
  bool hasError_ = false;
  bool terminated_ = false;
  error storedError_{kRuntimeDomain, 0};
  uint8_t unhandledSpace_ = 0;
};

// Registry factory for "JPXDecode". DecodeParms is not read; a non-null
// extra receives the filter's ImageDecoderInfo*.
void makeJPXFilter(BlockSourceRef* head, const pdf::ObjectHandle& parms, bool abbreviations,
                   void* extra);

}  // namespace dataio
}  // namespace lumora
