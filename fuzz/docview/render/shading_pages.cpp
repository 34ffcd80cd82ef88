// Shading and pattern dictionaries and mesh streams on small pages: the
// input up to its first NUL byte is the body of a stream's dictionary, the
// rest that stream's data. The first page paints the stream as a shading
// with sh, as the shading pattern of a filled rectangle, and as a pattern
// whose Matrix rotates it; the second as a tiling pattern (the data is the
// cell's content) filled once with a tint and once without. Both render at
// 36 dpi onto white as pdfrender does; engine errors end a page.
#include <cstddef>
#include <cstdint>
#include <string>

#include "../store/fuzz_engine.h"
#include "engine/runtime/error.h"
#include "page_render.h"

namespace {

class NoEvents final : public lumora::content::RenderingEventSink {
 public:
  void report(int32_t, int32_t, int32_t) override {}
};

std::string object(int n, const std::string& body) {
  return std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
}

// A two-page document with a classic cross-reference table: the first page
// paints object 5 as a shading, the second as a tiling pattern (a failure on
// one does not end the other).
std::string document(const std::string& dict, const std::string& data) {
  const std::string shadings =
      "/Sh0 sh q /Pattern cs /P0 scn 5 5 30 30 re f Q q /Pattern cs /P1 scn 20 20 m 70 30 l 40 70 l h f Q";
  const std::string tiling =
      "q /UP cs 0.2 0.5 0.9 /P2 scn 40 5 35 30 re f Q q /Pattern cs /P2 scn 10 40 m 75 50 l 30 75 l h f Q";
  const std::string resources =
      "/Resources << /Shading << /Sh0 5 0 R >> /Pattern << /P0 << /PatternType 2 /Shading 5 0 R >> /P1 << "
      "/PatternType 2 /Shading 5 0 R /Matrix [0.7 0.7 -0.7 0.7 40 0] >> /P2 5 0 R >> /ColorSpace << /UP "
      "[/Pattern /DeviceRGB] >> >>";
  const std::string bodies[] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 80 80] /Contents 4 0 R " + resources + " >>",
      "<< /Length " + std::to_string(shadings.size()) + " >>\nstream\n" + shadings + "\nendstream",
      "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 80 80] /Contents 7 0 R " + resources + " >>",
      "<< /Length " + std::to_string(tiling.size()) + " >>\nstream\n" + tiling + "\nendstream",
  };
  std::string out = "%PDF-1.7\n";
  size_t offsets[7];
  for (int i = 0; i < 7; ++i) {
    offsets[i] = out.size();
    out += object(i + 1, bodies[i]);
  }
  const size_t xref = out.size();
  out += "xref\n0 8\n0000000000 65535 f \n";
  for (size_t o : offsets) {
    char line[24];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    out += line;
  }
  out += "trailer\n<< /Size 8 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumora;
  if (size > (1u << 16)) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  if (split == std::string::npos) return 0;
  const std::string pdf = document(input.substr(0, split), input.substr(split + 1));
  AppContext& app = fuzzengine::context();
  EngineLockScope lock(&app, 0, 65536, 16384);
  if (!lock.entered()) return 0;
  dataio::RandomAccessSourceRef source(
      app.heap.create<dataio::MemorySource>(&app.heap, reinterpret_cast<const uint8_t*>(pdf.data()),
                                            static_cast<uint32_t>(pdf.size())),
      &app.heap);
  try {
    fuzzengine::withDocument(&app.heap, source, [&](pdf::Document* doc) {
      for (int32_t index = 0; index < 2; ++index) {
        try {
          NoEvents events;
          pdfrender::PageImage image;
          pdfrender::renderPage(&app, doc, index, 36, &events, &image);
        } catch (const error&) {
        }
      }
    });
  } catch (const error&) {
  }
  return 0;
}
