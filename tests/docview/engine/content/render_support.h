// pdfrender from tests: one-page documents written by hand, rendered into a
// scratch directory, and the outside tools the checks install on demand.
#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "docview/engine/compositing/raster_fixture.h"
#include "docview/engine/store/io_support.h"
#include "docview/engine/store/store_fixture.h"

namespace rendertest {

using Outcome = storetest::CommandResult;

// The command's standard output and error.
inline Outcome run(const std::string& command) { return storetest::runCommand(command + " 2>&1"); }

inline void ensureTool(const char* tool, const char* package) {
  if (run(std::string("command -v ") + tool).status != 0) {
    run(std::string("DEBIAN_FRONTEND=noninteractive apt-get install -y ") + package + " >/dev/null 2>&1");
  }
}

// A one-page document: content is the page's stream, resources its
// Resources body, extra objects become 5, 6, ...
inline std::string page(const std::string& content, const std::string& resources,
                        const std::vector<std::string>& extra = {}, const std::string& media = "0 0 100 100") {
  storetest::PdfBuilder b;
  b.objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [" + media + "] /Contents 4 0 R /Resources " + resources +
                   " >>",
               "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"};
  for (const std::string& e : extra) b.objects.push_back(e);
  return b.build();
}

// A stream object with its Length.
inline std::string streamObject(const std::string& dictionary, const std::string& data) {
  return "<< " + dictionary + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Renders page 1 of pdf into dir's out.png.
inline Outcome render(const rastertest::ScratchDir& dir, const std::string& pdf, const char* dpi = "72") {
  const std::string in = dir.file("in.pdf");
  std::ofstream(in, std::ios::binary) << pdf;
  return run(std::string(HN_BIN_DIR) + "/pdfrender '" + in + "' 1 " + dpi + " '" + dir.file("out.png") + "'");
}

inline std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Writes a corpus with script (in this directory, given the output
// directory and args) and compares every page
// with pdftoppm and mutool draw at 72 and 150 dpi through render_oracle.py.
inline void checkCorpus(const char* script, const std::string& args = "") {
  ensureTool("pdftoppm", "poppler-utils");
  ensureTool("mutool", "mupdf-tools");
  ensureTool("qpdf", "qpdf");
  ensureTool("ps2pdf", "ghostscript");
  rastertest::ScratchDir dir;
  const std::string py = rastertest::pythonInterpreter();
  const std::string src = std::string(HN_SOURCE_DIR) + "/tests/docview/engine/content/";
  Outcome corpus = run(py + " " + src + script + " '" + dir.file("corpus") + "' " + args);
  ASSERT_EQ(corpus.status, 0) << corpus.out;
  if (corpus.out.find("missing:") != std::string::npos) std::printf("%s", corpus.out.c_str());
  run("mkdir -p '" + dir.file("work") + "'");
  Outcome r = run(py + " " + src + "render_oracle.py " + HN_BIN_DIR + "/pdfrender '" + dir.file("corpus") + "' '" +
                  dir.file("work") + "' 72 150");
  std::printf("%s", r.out.c_str());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("\nok\n"), std::string::npos);
}

}  // namespace rendertest
