/*
 * Decodes a whole in-memory stream tile by tile and pastes the tiles into one interleaved image; a
 * small reader supplies the bytes from disk. Set-up comes first, as the geometry that sizes the
 * image is only read once it succeeds. The first nonzero code stops the work and is handed back in
 * the result, and image and options are destroyed on either path.
 */
#include "jpx_test_support.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "jpx/JP2KGeometry.h"

namespace jpxtest {

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

Decoded DecodeAll(const std::vector<uint8_t>& bytes, int32_t reduce, int32_t depth, bool seekable) {
  Decoded out;
  MemStream stream;
  stream.bytes = bytes;
  stream.seekable = seekable;
  JP2KImage* image = JP2KImageCreate();
  JP2KDecOpt* opt = JP2KDecOptCreate();
  JP2KDecOptInitToDefaults(opt);
  out.code = JP2KImageInitDecoderEx(image, &stream, MemProcs(), opt, nullptr);
  if (out.code == 0) {
    JP2KImageGeometry* g = JP2KImageGetGeometryParams(image);
    const int32_t levels = JP2KImageGetMaxRes(image);
    const int32_t res = levels - reduce;
    JP2KRect full{g->XOsiz, g->YOsiz, g->Xsiz, g->Ysiz};
    // The image rectangle is reduced like the tile rectangles below, so that their edges meet on
    // the same grid.
    JP2KRect img = JP2KReduceRect(full, reduce);
    out.width = img.Width();
    out.height = img.Height();
    out.bytesPerSample = depth / 8;
    JP2KImageData* data = JP2KImageDataCreate();
    for (int32_t t = 0; t < JP2KImageGetNumTiles(image) && out.code == 0; ++t) {
      out.code = JP2KImageDecodeTileInterleaved(image, t, res, depth, depth == 8 ? 255 : 65535, 0, data);
      if (out.code) break;
      int32_t col = t % g->tilesAcross, row = t / g->tilesAcross;
      JP2KRect tr = JP2KReduceRect(g->TileRect(col, row), reduce);
      if (tr.Empty()) continue;
      int32_t w = JP2KImageDataGetWidth(data), h = JP2KImageDataGetHeight(data);
      const uint8_t* buf = static_cast<const uint8_t*>(JP2KImageDataGetImageBuffer(data));
      int32_t ch = w > 0 ? 0 : 0;
      if (out.channels == 0) {
        out.channels = std::min(JP2KImageGetNumComponents(image), JP2KImageGetNumColorChannels(image));
        out.samples.assign(static_cast<size_t>(out.width) * out.height * out.channels * out.bytesPerSample, 0);
      }
      ch = out.channels;
      const size_t px = static_cast<size_t>(ch) * out.bytesPerSample;
      for (int32_t y = 0; y < h && y < tr.Height(); ++y) {
        // With the image starting at x 10, a tile starting at 512 lands in column 502, which is
        // byte 1506 of the row for three 8-bit channels.
        std::memcpy(out.samples.data() + ((static_cast<size_t>(tr.y0 - img.y0 + y) * out.width) + (tr.x0 - img.x0)) * px,
                    buf + static_cast<size_t>(y) * w * px, static_cast<size_t>(std::min(w, tr.Width())) * px);
      }
      // The data object is reused for the next tile, so this tile's buffer is released once its
      // rows are copied.
      JP2KImageDataFreeImageBuffer(data);
    }
    JP2KImageDataDestroy(data);
  }
  JP2KImageDestroy(image);
  JP2KDecOptDestroy(opt);
  return out;
}

}  // namespace jpxtest
