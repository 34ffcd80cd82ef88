// Fuzzes the colour-space factory, the function factory and the
// calculator: the input is the text of PDF objects (the first a colour
// space name or array, a function dictionary, or a stream whose data is a
// sampled table or a calculator program), written from object 3 on into a
// small document whose object 3 is also the resource dictionary's
// ColorSpace entry /CS. A colour space is resolved and converted to gray,
// RGB and CMYK in both formats; a function is evaluated in both families at
// inputs 0, 1 and values taken from the input's first bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "../store/fuzz_engine.h"
#include "engine/content/color_space_factory.h"
#include "engine/content/function.h"
#include "engine/runtime/arena.h"
#include "engine/store/pdf/access.h"
#include "engine/runtime/error.h"

namespace {

std::string document(const uint8_t* data, size_t size) {
  return fuzzengine::threeObjectDocument(
      "<< /Type /Catalog /Pages 2 0 R /Resources << /ColorSpace << /CS 3 0 R >> >> >>",
      std::string(reinterpret_cast<const char*>(data), size));
}

void convertColours(lumora::AppContext* app, lumora::pdf::Document* doc, const lumora::pdf::ObjectHandle& value,
                    const uint8_t* data, size_t size) {
  using namespace lumora;
  MemoryContext arena(app, 16384, 4096);
  pdf::ObjectHandle catalog = doc->loadObject(1, 0);
  pdf::ObjectHandle resources = pdf::Dictionary::get(catalog, "Resources");
  graphics::ColorSpaceRequest request;
  request.inlineAbbreviations = size > 0 && (data[0] & 1);
  graphics::ColorSpaceHandle h = graphics::colorSpaceFromValue(app, &arena, value, &resources, request);
  if (!h.object) return;
  int32_t n = h.object->componentCount();
  uint8_t bytes[graphics::kMaxColorants];
  Fixed fixed[graphics::kMaxColorants];
  for (int32_t i = 0; i < n; ++i) {
    bytes[i] = i < static_cast<int32_t>(size) ? data[i] : 0;
    fixed[i] = static_cast<Fixed>((bytes[i] - 100) * 2048);
  }
  graphics::ColorSpaceRef targets[3] = {graphics::defaultDeviceGray(app), graphics::defaultDeviceRGB(app),
                                        graphics::defaultDeviceCMYK(app)};
  for (const graphics::ColorSpaceRef& t : targets) {
    try {
      uint8_t outBytes[4];
      Fixed out[4];
      h.object->createConverter8(t.get(), false, &arena)->convertPixel(outBytes, 1, bytes, 1);
      h.object->createConverter16(t.get(), true, &arena)->convertPixel(out, 4, fixed, 4);
    } catch (const error&) {
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumora;
  if (size > 1 << 16) return 0;
  AppContext& app = fuzzengine::context();
  EngineLockScope lock(&app, 0, 65536, 16384);
  if (!lock.entered()) return 0;
  std::string pdf = document(data, size);
  dataio::RandomAccessSourceRef source(
      app.heap.create<dataio::MemorySource>(&app.heap, reinterpret_cast<const uint8_t*>(pdf.data()),
                                            static_cast<uint32_t>(pdf.size())),
      &app.heap);
  try {
    fuzzengine::withDocument(&app.heap, source, [&](pdf::Document* doc) {
      pdf::ObjectHandle value = doc->loadObject(3, 0);
      if (value.type() == pdf::kName || value.type() == pdf::kArray) {
        convertColours(&app, doc, value, data, size);
        return;
      }
      graphics::FunctionRef f = graphics::Function::create(&app, doc->loadObject(3, 0), 0);
      uint32_t m = f->inputCount(), n = f->outputCount();
      if (m > 32 || n > 64) return;
      Fixed in[32], out[64];
      uint8_t inBytes[32], outBytes[64];
      graphics::BoundFunction fixed = graphics::bindFunction(f, graphics::FunctionFamily::kFixed);
      graphics::BoundFunction bytes = graphics::bindFunction(f, graphics::FunctionFamily::kByte);
      for (int round = 0; round < 3; ++round) {
        for (uint32_t i = 0; i < m; ++i) {
          uint8_t b = round == 0 ? 0 : round == 1 ? 255 : (i < size ? data[i] : 0);
          inBytes[i] = b;
          in[i] = static_cast<Fixed>((b - 64) * 1024);
        }
        try {
          fixed(out, 4, in, 4);
          bytes(outBytes, 1, inBytes, 1);
        } catch (const error&) {
        }
      }
    });
  } catch (const error&) {
  }
  return 0;
}
