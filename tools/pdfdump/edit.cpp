#include "edit.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/runtime/error.h"
#include "engine/store/dataio/data_stream.h"
#include "engine/store/pdf/parser.h"
#include "engine/store/pdf/writer.h"

namespace pdfdump {

using namespace lumora;

namespace {

// Replaces the root value of body by the value text parses to (in the
// body's arena) and records the body as changed. The text is read as the
// one element of an array, so that "5 0 R" is a reference. Runtime error 2
// for bad syntax, more or fewer than one value, or stream data.
void replaceValue(pdf::Document* doc, pdf::ObjectBody* body, const std::string& text) {
  std::string wrapped = "[" + text + "\n]";
  Heap* heap = doc->heap();
  dataio::RandomAccessSourceRef src(
      heap->create<dataio::MemorySource>(heap, reinterpret_cast<const uint8_t*>(wrapped.data()),
                                         static_cast<uint32_t>(wrapped.size())),
      heap);
  dataio::RandomAccessDataStream lexer(src);
  pdf::ValueList parsed(&body->arena, 2);
  pdf::Parser::parseValue(doc->context(), &lexer, &parsed, 0, nullptr);
  pdf::Value* array = parsed.top();
  if (parsed.size() != 1 || array->type != pdf::kArray) throwRuntimeError(kErrBadData);
  pdf::ValueList& elements = array->container->elements;
  if (elements.size() != 1) throwRuntimeError(kErrBadData);
  pdf::Value v = *elements.at(0);
  if (v.type == pdf::kDictionary && v.container->isStream()) throwRuntimeError(kErrBadData);
  pdf::Value old;
  if (!body->stack.pop(&old)) throwRuntimeError(kErrBadData);
  body->stack.push(v);
  doc->storeObjectValue(body, 2);
}

bool parseNumber(const char* text, size_t n, int32_t* out) {
  if (n == 0 || n > 10) return false;
  int64_t v = 0;
  for (size_t i = 0; i < n; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  if (v > 0x7FFFFFFF) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

}  // namespace

int runEdit(pdf::Document* doc, const char* out, int argc, char** argv) {
  pdf::Writer::Form form = pdf::Writer::kFollowNewest;
  for (int i = 0; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--xref-stream") {
      form = pdf::Writer::kXRefStream;
    } else if (a == "--set" && i + 1 < argc) {
      const char* assignment = argv[++i];
      const char* eq = std::strchr(assignment, '=');
      int32_t number = 0;
      if (eq == nullptr || !parseNumber(assignment, static_cast<size_t>(eq - assignment), &number)) {
        std::fprintf(stderr, "pdfdump: --set takes NUMBER=VALUE\n");
        return 2;
      }
      pdf::XRefEntry e = doc->getXRefEntry(number);
      bool used = number != 0 && (e.type == pdf::kInUse || e.type == pdf::kCompressed);
      pdf::ObjectHandle h;
      if (used) h = doc->loadObject(number, e.type == pdf::kInUse ? e.generation : 0);
      if (!used || h.body == nullptr) {
        std::fprintf(stderr, "pdfdump: object %d is not in use\n", static_cast<int>(number));
        return 2;
      }
      replaceValue(doc, h.body, eq + 1);
    } else if (a == "--new" && i + 1 < argc) {
      pdf::ReferenceRecord r = doc->nextObjectNumber();
      pdf::ObjectHandle h = doc->loadObject(r.number, r.generation);
      if (h.body == nullptr) throwRuntimeError(kErrBadData);
      replaceValue(doc, h.body, argv[++i]);
      std::printf("new %d %d\n", static_cast<int>(r.number), static_cast<int>(r.generation));
    } else {
      std::fprintf(stderr, "pdfdump: unknown edit argument %s\n", a.c_str());
      return 2;
    }
  }
  int rc = pdf::Writer::saveIncremental(doc, out, form);
  if (rc == 1) std::printf("nothing to save\n");
  return 0;
}

}  // namespace pdfdump
