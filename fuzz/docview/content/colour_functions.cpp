// Fuzzes the function factory and the calculator: the input is the text of
// one PDF object (a function dictionary, or a stream whose data is a
// sampled table or a calculator program), written as object 3 of a small
// document. The function built from it is evaluated in both families at
// inputs 0, 1 and values taken from the input's first bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "../store/fuzz_engine.h"
#include "engine/content/function.h"
#include "engine/runtime/error.h"

namespace {

std::string document(const uint8_t* data, size_t size) {
  std::string body(reinterpret_cast<const char*>(data), size);
  const std::string objects[] = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>", body};
  std::string out = "%PDF-1.4\n";
  std::string xref = "xref\n0 4\n0000000000 65535 f \n";
  for (int i = 0; i < 3; ++i) {
    char line[32];
    snprintf(line, sizeof line, "%010zu 00000 n \n", out.size());
    xref += line;
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  size_t at = out.size();
  return out + xref + "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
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
