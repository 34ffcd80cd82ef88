// DCT (JPEG) image filter over libjpeg: one decoded scan line per block.
#pragma once

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

#include "engine/runtime/error.h"
#include "engine/store/dataio/filter.h"
#include "engine/store/dataio/image_decoder_info.h"

namespace lumora {
namespace dataio {

// libjpeg failures become runtime error 2 (0 when libjpeg runs out of
// memory). They leave libjpeg by a jump back to the small guarded call that
// entered it, never by unwinding C frames; errors of the upstream are held
// across libjpeg the same way and rethrown unchanged from the next filter
// operation. Truncated data ends with the lines decoded so far.
class DCTFilter final : public Filter, private ImageDecoderInfo {
 public:
  // Reads the JPEG header; runtime error 2 for data that is not a JPEG.
  explicit DCTFilter(const BlockSourceRef& head);
  ~DCTFilter() override;

  BlockRef getNextBlock() override;
  uint32_t decode(uint8_t* buffer, uint32_t max) override;
  uint32_t ownMemory() const override { return 784; }

  ImageDecoderInfo* info() { return this; }
  int32_t setScale(int32_t denominator, int32_t* width, int32_t* height) override;
  int32_t components() const { return components_; }

 private:
  struct SourceManager {
    jpeg_source_mgr pub;
    uint8_t* buffer;
    bool startOfFile;
  };

  int32_t query2() override { return 0; }
  int32_t query3() override { return 0; }
  void setChannelSelection(bool) override {}
  int32_t channelSelection() override { return 1; }
  int32_t query6() override { return 8; }
  int32_t componentBitDepth(int32_t) override { return 8; }
  void colorSpace(graphics::ColorSpaceHandle* out) override;
  int32_t query9() override { return 0; }
  int32_t unhandledColorSpace(int32_t*) override { return 0; }

  // Each enters libjpeg once; false when libjpeg failed (error stored).
  bool guardedSetup();
  bool guardedStart(int32_t denominator);
  bool guardedReadLine(uint8_t* line);
  bool guardedFinish();
  void checkBridge();
  void start(int32_t denominator);
  void destroyDecoder();
  // Fetches the next upstream block for libjpeg; false at the end or after
  // an upstream failure (held in the bridge).
  bool fetchInput();

  static void errorExit(j_common_ptr cinfo);
  static void outputMessage(j_common_ptr) {}
  static void initSource(j_decompress_ptr cinfo);
  static boolean fillInputBuffer(j_decompress_ptr cinfo);
  static void skipInputData(j_decompress_ptr cinfo, long n);
  static void termSource(j_decompress_ptr) {}

  jpeg_error_mgr errorManager_;
  bool closing_ = false;
  bool hasError_ = false;
  error storedError_{kRuntimeDomain, 0};
  bool terminated_ = false;
  jmp_buf jump_;
  jpeg_decompress_struct cinfo_;
  bool created_ = false;
  int32_t components_ = 0;
  bool started_ = false;
  uint8_t* line_ = nullptr;
  uint32_t lineBytes_ = 0;
};

// Registry factory. DecodeParms is not read; a non-null extra receives the
// filter's ImageDecoderInfo*.
void makeDCTFilter(BlockSourceRef* head, const pdf::ObjectHandle& parms, bool abbreviations,
                   void* extra);

}  // namespace dataio
}  // namespace lumora
