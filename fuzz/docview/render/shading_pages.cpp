// Shading and pattern dictionaries and mesh streams on a small page: the
// input up to its first NUL byte is the body of a shading stream's
// dictionary, the rest that stream's data. The page paints the shading
// with sh, as the shading pattern of a filled rectangle, and as a pattern
// whose Matrix rotates it, at 36 dpi onto white as pdfrender does; engine
// errors end the page.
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

// A one-page document with a classic cross-reference table.
std::string page(const std::string& dict, const std::string& data) {
  const std::string content =
      "/Sh0 sh q /Pattern cs /P0 scn 5 5 30 30 re f Q q /Pattern cs /P1 scn 20 20 m 70 30 l 40 70 l h f Q";
  const std::string bodies[] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 80 80] /Contents 4 0 R /Resources << /Shading << /Sh0 5 0 R "
      ">> /Pattern << /P0 << /PatternType 2 /Shading 5 0 R >> /P1 << /PatternType 2 /Shading 5 0 R /Matrix "
      "[0.7 0.7 -0.7 0.7 40 0] >> >> >> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream",
  };
  std::string out = "%PDF-1.7\n";
  size_t offsets[5];
  for (int i = 0; i < 5; ++i) {
    offsets[i] = out.size();
    out += object(i + 1, bodies[i]);
  }
  const size_t xref = out.size();
  out += "xref\n0 6\n0000000000 65535 f \n";
  for (size_t o : offsets) {
    char line[24];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    out += line;
  }
  out += "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumora;
  if (size > (1u << 16)) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  if (split == std::string::npos) return 0;
  const std::string pdf = page(input.substr(0, split), input.substr(split + 1));
  AppContext& app = fuzzengine::context();
  EngineLockScope lock(&app, 0, 65536, 16384);
  if (!lock.entered()) return 0;
  dataio::RandomAccessSourceRef source(
      app.heap.create<dataio::MemorySource>(&app.heap, reinterpret_cast<const uint8_t*>(pdf.data()),
                                            static_cast<uint32_t>(pdf.size())),
      &app.heap);
  try {
    fuzzengine::withDocument(&app.heap, source, [&](pdf::Document* doc) {
      NoEvents events;
      pdfrender::PageImage image;
      pdfrender::renderPage(&app, doc, 0, 36, &events, &image);
    });
  } catch (const error&) {
  }
  return 0;
}
