// Function tests: documents written in memory from object bodies, and the
// functions and colour spaces built from their objects.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "content_fixture.h"
#include "docview/engine/store/store_fixture.h"
#include "engine/content/function.h"
#include "engine/content/ps_calculator.h"
#include "engine/content/shading_painter.h"

namespace contenttest {

// A lookup table's range t0 .. t1 with its bounds (no entries), as the
// painters' parameter tests read it.
inline lumora::shading::LookupTable257 rangeTable(lumora::Fixed t0, lumora::Fixed t1,
                                                  lumora::raster::RasterContext* rc) {
  lumora::shading::LookupTable257 table{};
  table.t0 = t0;
  table.t1 = t1;
  table.low = t0 < t1 ? t0 : t1;
  table.high = t0 < t1 ? t1 : t0;
  table.inverseSpan = t0 == t1 ? 0 : 1.0 / std::fabs(static_cast<double>(static_cast<int64_t>(t1) - t0));
  if (t0 != t1) table.buildBounds(rc);
  return table;
}

// A stream object body with its Length.
inline std::string streamObject(const std::string& dict, const std::string& data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Objects 1 and 2 are the catalog and an empty page tree; the bodies given
// become objects 3, 4, ...
inline std::string documentWith(const std::vector<std::string>& bodies) {
  storetest::PdfBuilder b;
  b.objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"};
  for (const std::string& s : bodies) b.objects.push_back(s);
  return b.build();
}

struct ObjectDoc {
  Engine engine;
  Doc doc;
  explicit ObjectDoc(const std::vector<std::string>& bodies) : doc(engine, documentWith(bodies)) {}
  lumora::pdf::ObjectHandle object(int32_t n) { return doc.get()->loadObject(n, 0); }
  lumora::graphics::FunctionRef function(int32_t n) {
    return lumora::graphics::Function::create(&engine.context, object(n), 0);
  }
};

// The stack a calculator program leaves when run on an empty stack, one
// token per entry ("i3 r229376 b1": integer, 16.16 real, boolean), or
// "E<code>" for an error of compiling or running it.
inline std::string calculatorStack(const std::string& program) {
  ObjectDoc d({streamObject("/FunctionType 4 /Domain [] /Range []", program)});
  try {
    lumora::graphics::FunctionRef f = d.function(3);
    lumora::calculator::PSCalculator* c = static_cast<lumora::graphics::CalculatorFunction*>(f.get())->calculator();
    c->run(c->program());
    std::string out;
    for (uint32_t i = 0; i < c->depth(); ++i) {
      const lumora::calculator::Entry& e = c->entries()[i];
      if (!out.empty()) out += " ";
      out += (e.type == lumora::calculator::kInteger ? "i" : e.type == lumora::calculator::kReal ? "r" : "b") +
             std::to_string(e.value);
    }
    return out;
  } catch (const lumora::error& e) {
    return "E" + std::to_string(e.code);
  }
}

}  // namespace contenttest
