// pdfrender [--password P] FILE PAGE DPI OUT.png: renders page PAGE (from
// 1) of FILE at DPI onto white and writes it as an 8-bit RGB PNG. Rendering
// events ("event KIND CODE DETAIL") and errors (the engine's error text)
// go to standard error; an error gives a non-zero exit.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/runtime/error.h"
#include "engine/runtime/thread.h"
#include "engine/store/pdf/document_open.h"
#include "page_render.h"
#include "png_rows.h"

using namespace lumora;

namespace {

int usage() {
  std::fprintf(stderr, "usage: pdfrender [--password P] FILE PAGE DPI OUT.png\n");
  return 2;
}

// Prints each event as it is reported, so events raised before a failure appear ahead of the error
// text.
class StderrEvents final : public content::RenderingEventSink {
 public:
  void report(int32_t kind, int32_t code, int32_t detail) override {
    std::fprintf(stderr, "event %d %d %d\n", kind, code, detail);
  }
};

// Any failed step gives false; the writer's destructor then closes the file, and whatever was
// written so far stays on disk.
bool writePng(const char* path, const pdfrender::PageImage& image) {
  pdfrender::PngRowWriter png;
  if (!png.open(path, image.width, image.height)) return false;
  for (int32_t y = 0; y < image.height; ++y) {
    // The offset is computed in size_t because a page of 32767 x 32767 pixels takes 3221028867
    // bytes, more than int32_t can hold.
    if (!png.writeRow(image.rgb.data() + static_cast<size_t>(y) * static_cast<size_t>(image.width) * 3)) {
      return false;
    }
  }
  return png.close();
}

}  // namespace

int main(int argc, char** argv) {
  const char* password = nullptr;
  int i = 1;
  // The option is recognised only as the first argument. Exactly four arguments must remain after
  // it, so one placed later ends in the usage text.
  if (i + 1 < argc && std::strcmp(argv[i], "--password") == 0) {
    password = argv[i + 1];
    i += 2;
  }
  if (argc - i != 4) return usage();
  const char* file = argv[i];
  char* end = nullptr;
  const long page = std::strtol(argv[i + 1], &end, 10);
  if (end == argv[i + 1] || *end != 0 || page < 1 || page > 0x7FFFFFFF) return usage();
  const double dpi = std::strtod(argv[i + 2], &end);
  // Written as a negated range so that "nan", which strtod accepts, fails it along with zero,
  // negative and infinite values.
  if (end == argv[i + 2] || *end != 0 || !(dpi > 0 && dpi <= 10000)) return usage();
  const char* outPath = argv[i + 3];

  AppContext context;
  EngineLockScope scope(&context, 0, 16384, 4096);
  if (!scope.entered()) {
    std::fprintf(stderr, "pdfrender: cannot enter the engine\n");
    return 1;
  }
  StderrEvents events;
  pdfrender::PageImage image;
  pdf::DocumentCacheSet* set = nullptr;
  int rc = 0;
  try {
    set = pdf::openDocumentFile(&context, file, reinterpret_cast<const uint8_t*>(password),
                                password != nullptr ? static_cast<int32_t>(std::strlen(password)) : 0);
    // PAGE counts from 1 and renderPage from 0; the page >= 1 check above keeps the index from
    // going negative.
    pdfrender::renderPage(&context, set->document, static_cast<int32_t>(page - 1), dpi, &events, &image);
  } catch (const error& e) {
    char text[512];
    // A result of 0 means no text was produced, so the error's identifier is printed in its place.
    if (pdf::formatEngineError(text, sizeof text, 'E', e, file, static_cast<int32_t>(page), "render") == 0) {
      formatErrorId(e, text, sizeof text);
    }
    std::fprintf(stderr, "%s\n", text);
    rc = 1;
  }
  // The image owns its pixels, so the document can be released before the PNG is written.
  if (set != nullptr) pdf::DocumentCacheSet::destroy(&context.heap, set);
  // After an engine error the output path is not opened at all, even though image may hold a
  // partly painted page.
  if (rc == 0 && !writePng(outPath, image)) {
    std::fprintf(stderr, "pdfrender: cannot write %s\n", outPath);
    rc = 1;
  }
  return rc;
}
