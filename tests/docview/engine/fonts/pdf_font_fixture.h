// Font dictionaries in small PDFs built in the tests: object 1 is the
// catalog, 2 the font under test, further objects as the test gives them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "docview/engine/store/io_support.h"
#include "docview/engine/store/store_fixture.h"
#include "engine/fonts/pdf_font.h"

namespace fonttest {

// A stream object body with its Length.
inline std::string streamObject(const std::string& dict, const std::string& data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream";
}

struct FontDoc {
  storetest::Engine engine;
  std::unique_ptr<storetest::OpenDoc> doc;

  // font is object 2; more are objects 3, 4, ...
  explicit FontDoc(const std::string& font, const std::vector<std::string>& more = {}) {
    storetest::PdfBuilder b;
    b.objects = {"<< /Type /Catalog >>", font};
    for (const std::string& m : more) b.objects.push_back(m);
    doc.reset(new storetest::OpenDoc(engine, b.build()));
  }
  lumora::AppContext* context() { return &engine.context; }
  lumora::pdf::ObjectHandle object(int n) { return (*doc)->loadObject(n, 0); }
  lumora::fonts::FontRef create(int n = 2) {
    return lumora::fonts::FontRef(lumora::fonts::Font::create(context(), object(n)),
                                  &engine.context.heap);
  }
};

// Runtime error code of creating the font of dict (-1 when it builds).
inline int createError(const std::string& font, const std::vector<std::string>& more = {}) {
  FontDoc d(font, more);
  return storetest::errorCode([&] { d.create(); });
}

}  // namespace fonttest
