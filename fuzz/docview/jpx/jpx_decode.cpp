// Fuzz target: opens any bytes as a JPEG 2000 code stream or JP2/JPX file
// and decodes every tile at full and reduced resolution.
#include <cstddef>
#include <cstdint>

#include "../../../tests/docview/jpx/jpx_test_support.h"

// Sets up a decoder over a memory stream and lets the image geometry decide whether its tiles are
// decoded. The colour, transparency and profile queries run even for images too large to decode,
// and the cleanup also follows a failed open. The allocation limit stays in force until both
// objects are destroyed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  jpxtest::InstallHeap();
  jpxtest::AllocLimit() = 64u << 20;  // refused beyond this, like a full heap
  jpxtest::MemStream stream;
  stream.bytes.assign(data, data + size);
  // An even input size gives a seekable stream, an odd one does not.
  stream.seekable = size % 2 == 0;
  JP2KImage* image = JP2KImageCreate();
  JP2KDecOpt* opt = JP2KDecOptCreate();
  JP2KDecOptInitToDefaults(opt);
  opt->colorConversion = 1;
  if (JP2KImageInitDecoderEx(image, &stream, jpxtest::MemProcs(), opt, nullptr) == 0) {
    JP2KImageGeometry* g = JP2KImageGetGeometryParams(image);
    JP2KGeometryParams p;
    JP2KImageGeometryGetParams(&p, g);
    // Widened before multiplying; 1024 x 1024 with one component just meets the limit below.
    const int64_t samples = static_cast<int64_t>(p.Xsiz - p.XOsiz) * (p.Ysiz - p.YOsiz) * p.numComponents;
    const int32_t tiles = JP2KImageGetNumTiles(image);
    if (samples <= (1 << 20) && tiles <= 64) {
      JP2KImageData* out = JP2KImageDataCreate();
      const int32_t levels = JP2KImageGetMaxRes(image);
      for (int32_t t = 0; t < tiles; ++t) {
        JP2KImageDecodeTileInterleaved(image, t, levels, 8, 255, 0, out);
        JP2KImageDataFreeImageBuffer(out);
        // With no reduction levels, levels - 1 would be negative.
        if (levels > 0) {
          JP2KImageDecodeTileInterleaved(image, t, levels - 1, 16, 65535, 0, out);
          JP2KImageDataFreeImageBuffer(out);
        }
      }
      JP2KImageDataDestroy(out);
    }
    JP2KImageGetNumColorChannels(image);
    JP2KImageGetTransparencyType(image);
    JP2KImageGetICCProfile(image);
  }
  JP2KImageDestroy(image);
  JP2KDecOptDestroy(opt);
  jpxtest::AllocLimit() = 0;
  return 0;
}
