// Mesh shadings through pdfrender: the mesh corpus (mesh_corpus.py) against
// pdftoppm and mutool draw (render_oracle.py), malformed meshes ending with
// runtime error 2, and a first vertex whose flag would share an edge.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "docview/engine/compositing/raster_fixture.h"
#include "docview/engine/content/render_support.h"
#include "docview/engine/store/io_support.h"
#include "docview/engine/store/store_fixture.h"

namespace {

using rastertest::ScratchDir;
using rendertest::ensureTool;
using rendertest::fileBytes;
using rendertest::Outcome;
using rendertest::render;
using rendertest::run;

// A 100 x 100 page whose content paints with shading object 5: by default
// with sh; P0 names it as a shading pattern.
std::string shPage(const std::string& shadingDict, const std::string& data, const std::string& content = "/Sh0 sh") {
  storetest::PdfBuilder b;
  // The first entry of objects is object 1, so the references depend on this order: the content is
  // object 4 and the shading stream object 5. Both Length values come from the string sizes, so
  // data may hold zero bytes.
  b.objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R /Resources << /Shading << "
               "/Sh0 5 0 R >> /Pattern << /P0 << /PatternType 2 /Shading 5 0 R >> >> >> >>",
               "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
               "<< " + shadingDict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
                   "\nendstream"};
  return b.build();
}

// Type 4 vertices of 8-bit flag, x, y and gray value.
std::string vertices(const std::vector<std::vector<int>>& v) {
  std::string s;
  for (const auto& e : v) {
    // Each int becomes one raw byte, so entries must lie in 0..255; 255 is stored as 0xFF whether
    // char is signed or not.
    for (int b : e) s.push_back(static_cast<char>(b));
  }
  return s;
}

// Four 8-bit fields make a vertex exactly 4 bytes. Decode maps a coordinate byte b to b * 100 /
// 255, so the vertex {0, 90, 10, 255} lies at about (35.3, 3.9) with gray 1.
const char* kFreeForm = "/ShadingType 4 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 "
                        "/BitsPerFlag 8 /Decode [0 100 0 100 0 1]";

TEST(MeshRender, CorpusMatchesPdftoppmAndMutool) {
  ensureTool("pdftoppm", "poppler-utils");
  ensureTool("mutool", "mupdf-tools");
  ensureTool("qpdf", "qpdf");
  ScratchDir dir;
  const std::string py = rastertest::pythonInterpreter();
  const std::string src = std::string(HN_SOURCE_DIR) + "/tests/docview/engine/content/";
  Outcome corpus = run(py + " " + src + "mesh_corpus.py '" + dir.file("corpus") + "'");
  ASSERT_EQ(corpus.status, 0) << corpus.out;
  // The corpus script can report something missing and still exit with 0; its output then goes to
  // the log and the comparison goes on.
  if (corpus.out.find("missing:") != std::string::npos) std::printf("%s", corpus.out.c_str());
  run("mkdir -p '" + dir.file("work") + "'");
  const std::string oracle = py + " " + src + "render_oracle.py " + HN_BIN_DIR + "/pdfrender ";
  Outcome r = run(oracle + "'" + dir.file("corpus") + "' '" + dir.file("work") + "' 72 150");
  std::printf("%s", r.out.c_str());
  EXPECT_EQ(r.status, 0) << r.out;
  // Exit status 0 is not enough: the output must also hold a line that is just "ok", with a line
  // break before it.
  EXPECT_NE(r.out.find("\nok\n"), std::string::npos);
}

TEST(MeshRender, MalformedMeshesEndWithError2) {
  ScratchDir dir;
  // One complete triangle of 12 bytes. The first case adds a vertex with flag 3, outside the valid
  // 0..2; the second opens another triangle with flag 0 but supplies two of its three vertices.
  const std::string triangle = vertices({{0, 10, 10, 0}, {0, 90, 10, 255}, {0, 50, 90, 128}});
  // Type 5 vertices carry no flag. The string ends at the key, so a case appends the value it
  // wants to test.
  const std::string lattice = "/ShadingType 5 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 "
                              "/Decode [0 100 0 100 0 1] /VerticesPerRow ";
  const struct {
    const char* what;
    std::string pdf;
  } cases[] = {
      {"flag 3", shPage(kFreeForm, triangle + vertices({{3, 90, 90, 0}}))},
      {"data ends inside a new triangle", shPage(kFreeForm, triangle + vertices({{0, 90, 90, 0}, {0, 10, 90, 9}}))},
      {"negative VerticesPerRow", shPage(lattice + "-2", triangle)},
      {"no BitsPerFlag", shPage("/ShadingType 6 /ColorSpace /DeviceGray /BitsPerCoordinate 8 /BitsPerComponent 8 "
                                "/Decode [0 100 0 100 0 1]",
                                triangle)},
      {"a dictionary, not a stream", [] {
         // This shading sits directly in the resources and has no vertex data, which shPage cannot
         // express because it writes object 5 as a stream. Length 7 counts the characters of "/Sh0
         // sh".
         storetest::PdfBuilder b;
         b.objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R /Resources << "
                      "/Shading << /Sh0 << /ShadingType 4 /ColorSpace /DeviceGray /BitsPerCoordinate 8 "
                      "/BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 1 0 1 0 1] >> >> >> >>",
                      "<< /Length 7 >>\nstream\n/Sh0 sh\nendstream"};
         return b.build();
       }()},
  };
  for (const auto& c : cases) {
    Outcome r = render(dir, c.pdf);
    EXPECT_NE(r.out.find("lumora_runtime 2"), std::string::npos) << c.what << ": " << r.out;
  }
  // The same triangle alone paints.
  Outcome ok = render(dir, shPage(kFreeForm, triangle));
  // Shows that the errors above come from what each case changed, not from the shared triangle or
  // from the page around it.
  EXPECT_EQ(ok.status, 0) << ok.out;
}

TEST(MeshRender, FirstVertexThatWouldShareAnEdgeStartsATriangle) {
  ScratchDir dir;
  auto png = [&](int firstFlag) {
    // The fourth vertex has flag 1, so it forms a second triangle with the second and third
    // vertices.
    Outcome r = render(dir, shPage(kFreeForm, vertices({{firstFlag, 10, 10, 0}, {0, 90, 10, 255}, {0, 50, 90, 128},
                                                       {1, 90, 90, 60}})));
    EXPECT_EQ(r.status, 0) << r.out;
    // Renders into this directory share one out.png, so its bytes must be read before the next
    // render.
    return fileBytes(dir.file("out.png"));
  };
  const std::string plain = png(0);
  // Flags 1 and 2 name an edge of the preceding triangle. The first vertex has none, so both must
  // give the same image as flag 0.
  EXPECT_EQ(png(1), plain);
  EXPECT_EQ(png(2), plain);
  // A flag of 255 in the data ends the mesh: only the first triangle.
  Outcome r = render(dir, shPage(kFreeForm, vertices({{0, 10, 10, 0}, {0, 90, 10, 255}, {0, 50, 90, 128},
                                                      {255, 0, 0, 0}, {1, 90, 90, 60}})));
  EXPECT_EQ(r.status, 0) << r.out;
  const std::string ended = fileBytes(dir.file("out.png"));
  Outcome one = render(dir, shPage(kFreeForm, vertices({{0, 10, 10, 0}, {0, 90, 10, 255}, {0, 50, 90, 128}})));
  EXPECT_EQ(one.status, 0) << one.out;
  EXPECT_EQ(ended, fileBytes(dir.file("out.png")));
  // Without this check the equality above would prove little: it shows that the vertex with flag 1
  // does paint when no 255 comes before it.
  EXPECT_NE(ended, plain);
}

TEST(MeshRender, BackgroundFillsPatternsOnly) {
  // A pattern fill paints the Background wherever the mesh leaves the
  // filled area open, like a fill of that colour under the mesh; sh ignores
  // it.
  ScratchDir dir;
  // Bytes 30 and 70 decode to about 11.8 and 27.5, so the triangle lies wholly inside the filled
  // square from 10 to 90 and leaves most of it open.
  const std::string mesh = vertices({{0, 30, 30, 0}, {0, 70, 30, 255}, {0, 50, 70, 128}});
  // DeviceGray has one component, so Background holds one number; 0.3 matches the "0.3 g" fill it
  // is compared with.
  const std::string withBackground = std::string(kFreeForm) + " /Background [0.3]";
  auto png = [&](const std::string& dict, const std::string& content) {
    Outcome r = render(dir, shPage(dict, mesh, content));
    EXPECT_EQ(r.status, 0) << r.out;
    return fileBytes(dir.file("out.png"));
  };
  const std::string filled = png(withBackground, "/Pattern cs /P0 scn 10 10 80 80 re f");
  EXPECT_EQ(filled, png(kFreeForm, "0.3 g 10 10 80 80 re f /Pattern cs /P0 scn 10 10 80 80 re f"));
  // Guards the comparison above: if the Background painted nothing, the fill with it and the fill
  // without it would be equal.
  EXPECT_NE(filled, png(kFreeForm, "/Pattern cs /P0 scn 10 10 80 80 re f"));
  EXPECT_EQ(png(withBackground, "/Sh0 sh"), png(kFreeForm, "/Sh0 sh"));
}

}  // namespace
