// Fuzzes the image path: the input is six 32-bit little-endian matrix
// terms (the unit square to device pixels), a page box of four signed
// 16-bit values, then the text of an image dictionary up to a zero byte,
// then the samples. The dictionary is described as an image XObject
// (object 3 of a small document), and the image is drawn through the row
// pipeline, the scanners and the compositor onto an RGB page of at most
// 128 x 128 pixels: a stencil for image masks, a colour image otherwise.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../store/fuzz_engine.h"
#include "engine/compositing/image_paint.h"
#include "engine/content/color_space.h"
#include "engine/content/image_description.h"
#include "engine/runtime/arena.h"
#include "engine/runtime/error.h"

namespace {

int32_t le32(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}
int32_t le16(const uint8_t* p) { return static_cast<int16_t>(uint16_t(p[0] | p[1] << 8)); }


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumora;
  constexpr size_t kHeader = 24 + 8;
  if (size < kHeader || size > (1u << 16)) return 0;
  const uint8_t* text = data + kHeader;
  const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(text, 0, size - kHeader));
  if (zero == nullptr) return 0;
  const std::string dict(reinterpret_cast<const char*>(text), static_cast<size_t>(zero - text));
  const uint8_t* samples = zero + 1;
  const size_t sampleBytes = size - static_cast<size_t>(samples - data);

  AppContext& app = fuzzengine::context();
  EngineLockScope lock(&app, 0, 65536, 16384);
  if (!lock.entered()) return 0;
  const std::string pdf = fuzzengine::threeObjectDocument("<< /Type /Catalog /Pages 2 0 R >>", dict);
  dataio::RandomAccessSourceRef source(
      app.heap.create<dataio::MemorySource>(&app.heap, reinterpret_cast<const uint8_t*>(pdf.data()),
                                            static_cast<uint32_t>(pdf.size())),
      &app.heap);
  try {
    fuzzengine::withDocument(&app.heap, source, [&](pdf::Document* doc) {
      raster::RasterContext rc(&app);
      ArenaMark scope(rc.arena());
      imaging::ImageDescription desc;
      imaging::ImageXObject::load(&desc, &app, doc->loadObject(3, 0), nullptr, &rc.arena(), nullptr, 0);
      const uint64_t rowBytes = desc.rowBytes();
      const uint64_t total = rowBytes * static_cast<uint64_t>(desc.height);
      if (desc.width > 4096 || desc.height > 4096 || total > (4u << 20)) return;
      std::vector<uint8_t> rows(static_cast<size_t>(total), 0);
      if (!rows.empty() && sampleBytes != 0)
        std::memcpy(rows.data(), samples, sampleBytes < rows.size() ? sampleBytes : rows.size());
      imaging::MemoryImageRows base(rows.data(), static_cast<uint32_t>(rowBytes), desc.width, desc.height);

      const Matrix ctm{le32(data), le32(data + 4), le32(data + 8), le32(data + 12), le32(data + 16), le32(data + 20)};
      const int32_t x0 = le16(data + 24), y0 = le16(data + 26);
      const IntRect page{x0, y0, x0 + (le16(data + 28) & 127), y0 + (le16(data + 30) & 127)};
      const int32_t w = page.x1 - page.x0, h = page.y1 - page.y0;
      std::vector<uint8_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h) * 3 + 3, 255);
      raster::PlaneLayout layout{3, 0, 1, 3, w * 3, 0};
      raster::PlaneDescriptor colour{pixels.data(), &page, &layout};
      raster::PlanePainter painter(&rc, nullptr, nullptr, &colour);
      graphics::ColorSpaceRef rgb = graphics::defaultDeviceRGB(&app);
      const raster::ImageDrawTarget target{page, rgb.get()};
      if (desc.isImageMask) {
        raster::PaintBox box{};
        raster::PixelSource* stencil = raster::ImagePainting::paintImage(&rc, &box, target, ctm, desc, &base, nullptr);
        if (stencil != nullptr) {
          static const uint8_t ink[3] = {10, 20, 30};
          painter.paint(box, nullptr, stencil, rc.createConstantColorSource(box.rect(), ink, ink + 3));
        }
      } else {
        raster::ImagePainting::paintMaskedImage(&rc, target, ctm, desc, &base, nullptr, nullptr, nullptr, nullptr,
                                                &painter, nullptr);
      }
    });
  } catch (const error&) {
  }
  return 0;
}
