// Font creation and text decoding over a many-font file (Type0 fonts with
// large W arrays and ToUnicode maps, simple fonts with Widths): in-process,
// and side by side as processes, fontdump fonts against pdffonts (each
// writing to /dev/null; skipped when a binary is missing).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/docview/process_timing.h"
#include "engine/fonts/font_cache.h"
#include "engine/fonts/text_decoder.h"
#include "engine/runtime/thread.h"
#include "engine/store/dataio/source.h"
#include "engine/store/pdf/document.h"

using namespace lumora;

namespace {

// Builds a one-page PDF in memory with kFonts fonts, Type0 and simple ones in turn, and times work
// on it in two ways. FontCreationAndDecoding loads each font by object number and decodes a short
// text with it, while the two process benchmarks run a command line tool on the same bytes in a
// temporary file. file() and fontFile() each do their work once, on first use, so the benchmarks
// share identical input. The loop that loads the fonts depends on the order in which
// manyFontFile() appends its objects.
constexpr int kFonts = 120;

std::string streamBody(const std::string& data) {
  // Length counts the data alone, not the line break before endstream: "abc" gives 3.
  return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

std::string toUnicode(int seed) {
  std::string s = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                  "1 begincodespacerange <0000> <FFFF> endcodespacerange\n";
  // Twenty blocks of 100 entries cover codes 1 to 2000; a bfchar block may hold at most 100.
  for (int block = 0; block < 20; ++block) {
    s += "100 beginbfchar\n";
    for (int i = 0; i < 100; ++i) {
      char line[32];
      int code = block * 100 + i + 1;
      // Targets stay within 4E00 to 9DFF, so four hex digits are enough. The seed shifts them per
      // font: code 1 maps to 4E07 for seed 0 and to 4E08 for seed 1.
      std::snprintf(line, sizeof line, "<%04X> <%04X>\n", code, 0x4E00 + (code * 7 + seed) % 0x5000);
      s += line;
    }
    s += "endbfchar\n";
  }
  return s + "endcmap end end\n";
}

// Objects: 1 catalog, 2 pages, 3 page, 4 contents, then per font: the font,
// its descendant (Type0) or nothing, and its ToUnicode.
std::string manyFontFile() {
  // The third and fourth entries, the page and its contents, stay empty until the loop has
  // gathered the font names and the text operators.
  std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>",
                                   "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", "", ""};
  std::string fonts, content = "BT\n";
  for (int f = 0; f < kFonts; ++f) {
    // Object numbers start at 1, so this is the number the next pushed object gets; the first font
    // is 5. The references to n + 1 and n + 2 below hold only while the objects are pushed in that
    // order: three for a Type0 font, two for a simple one.
    int n = static_cast<int>(objs.size()) + 1;
    fonts += "/F" + std::to_string(f) + " " + std::to_string(n) + " 0 R ";
    if (f % 2 == 0) {
      std::string w = "[";
      // Each entry gives widths to four consecutive CIDs, so the 1000 entries cover CIDs 1 to
      // 4000. The closing "5000 9000 1000" is the range form, one width for all CIDs from 5000 to
      // 9000.
      for (int i = 1; i < 4000; i += 4) w += std::to_string(i) + " [500 600 700 800] ";
      w += "5000 9000 1000]";
      objs.push_back("<< /Type /Font /Subtype /Type0 /BaseFont /CIDFont" + std::to_string(f) +
                     " /Encoding /Identity-H /DescendantFonts [" + std::to_string(n + 1) +
                     " 0 R] /ToUnicode " + std::to_string(n + 2) + " 0 R >>");
      objs.push_back("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /CIDFont" + std::to_string(f) +
                     " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
                     "/FontDescriptor << /Type /FontDescriptor /Flags 32 /FontBBox [0 0 1000 1000] "
                     "/Ascent 800 /Descent -200 >> /W " + w + " >>");
      objs.push_back(streamBody(toUnicode(f)));
      content += "/F" + std::to_string(f) + " 10 Tf <0001000200030004> Tj\n";
    } else {
      std::string w = "[";
      // One width per code from FirstChar to LastChar, 224 in all, from 432 for code 32 to 655 for
      // code 255.
      for (int c = 32; c < 256; ++c) w += std::to_string(400 + c) + " ";
      objs.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 255 "
                     "/Widths " + w + "] /FontDescriptor << /Type /FontDescriptor /Flags 32 "
                     "/FontBBox [0 0 1000 1000] >> /Encoding /WinAnsiEncoding /ToUnicode " +
                     std::to_string(n + 1) + " 0 R >>");
      objs.push_back(streamBody(toUnicode(f)));
      content += "/F" + std::to_string(f) + " 10 Tf (text) Tj\n";
    }
  }
  objs[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << " + fonts +
            ">> >> /Contents 4 0 R >>";
  objs[3] = streamBody(content + "ET\n");
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offs;
  for (size_t i = 0; i < objs.size(); ++i) {
    // The offset is taken before the object is appended, since the xref entry must point at the
    // first digit of its "N 0 obj" line.
    offs.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
  }
  size_t x = out.size();
  // The count includes the free entry for object 0: 304 objects give 305, the same value as Size
  // in the trailer.
  out += "xref\n0 " + std::to_string(objs.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t o : offs) {
    char line[32];
    // Every entry must be exactly 20 bytes, which is why a space stands before the newline.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objs.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(x) + "\n%%EOF\n";
  return out;
}

const std::string& file() {
  static const std::string f = manyFontFile();
  return f;
}

void FontCreationAndDecoding(benchmark::State& state) {
  AppContext context;
  EngineLockScope scope(&context, 0, 16384, 4096);
  Heap* heap = &context.heap;
  const std::string& f = file();
  for (auto _ : state) {
    // Document and font cache are made anew in each pass, so no font is found in a cache filled by
    // the pass before.
    pdf::DocumentCacheSet* set = pdf::DocumentCacheSet::create(dataio::RandomAccessSourceRef(
        heap->create<dataio::MemorySource>(heap, reinterpret_cast<const uint8_t*>(f.data()),
                                           static_cast<uint32_t>(f.size())),
        heap));
    {
      // The inner block ends the life of the cache and the font references before the document set
      // is destroyed.
      pdf::FontCache cache(&context);
      // Under Identity-H these bytes are the four codes 1 to 4; a simple font reads them as eight
      // one-byte codes.
      const uint8_t text[8] = {0, 1, 0, 2, 0, 3, 0, 4};
      for (int i = 0; i < kFonts; ++i) {
        // Each pair of fonts takes five objects, the Type0 font's three and then the simple font's
        // two. So i = 0, 1, 2, 3 gives 5, 8, 10, 13. A change to the objects in manyFontFile()
        // must be matched here.
        int number = 5 + (i / 2) * 5 + (i % 2) * 3;
        pdf::ObjectHandle dict = set->document->loadObject(number, 0);
        fonts::FontRef font = cache.getFont(dict);
        const uint8_t* p = text;
        fonts::DecodedGlyph g;
        while (p < text + 8) font->encodingObject()->decodeNext(&p, text + 8, &g);
        text::TextDecoder* d = fonts::Font::loadEncodingAndToUnicode(&context, &cache, dict);
        // The first loop left p at the end of the text, so it is set back for the second decoder.
        p = text;
        text::CMapResult r;
        while (p < text + 8) d->nextCharacter(&r, &p, text + 8, nullptr);
        // The decoder is released by hand, once per font; otherwise the heap would grow with every
        // pass.
        heap->deleteObject(d);
      }
    }
    pdf::DocumentCacheSet::destroy(heap, set);
  }
}
BENCHMARK(FontCreationAndDecoding)->Unit(benchmark::kMillisecond);

std::string fontFile() {
  static const std::string path = benchproc::tempFileHolding("pdf_fonts_bench", file());
  return path;
}

void ProcessFontdump(benchmark::State& state) {
  std::string tool = benchproc::toolPath("fontdump");
  if (access(tool.c_str(), X_OK) != 0) {
    state.SkipWithError("fontdump not built");
    return;
  }
  benchproc::runProcess(state, tool + " fonts " + fontFile() + " > /dev/null");
}
// With manual time the result is what the code reports for each iteration, not the library's own
// clock. The count is fixed at ten instead of being chosen by the library.
BENCHMARK(ProcessFontdump)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void ProcessPdffonts(benchmark::State& state) {
  if (access("/usr/bin/pdffonts", X_OK) != 0) {
    state.SkipWithError("pdffonts not installed (poppler-utils)");
    return;
  }
  benchproc::runProcess(state, "/usr/bin/pdffonts " + fontFile() + " > /dev/null 2>&1");
}
BENCHMARK(ProcessPdffonts)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
