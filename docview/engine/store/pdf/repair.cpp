#include <cstring>

#include "engine/runtime/app_context.h"
#include "engine/runtime/error.h"
#include "engine/store/pdf/access.h"
#include "engine/store/pdf/body_guard.h"
#include "engine/store/pdf/document.h"
#include "engine/store/pdf/parser.h"
#include "engine/store/pdf/xref.h"

namespace lumora {
namespace pdf {

namespace {

[[noreturn]] void bad() { throwRuntimeError(kErrBadData); }

void expectKeyword(dataio::DataStream* s, const char* k) {
  for (; *k; ++k) {
    if (s->peekByte() != *k) bad();
    s->consume(1);
  }
}

constexpr int kErrorBudget = 1000;

// One number of an object header. A token that cannot start a number is
// not read as one: as the first number it is passed over (the item fails),
// later it is left in place, so a keyword such as "trailer" that follows a
// damaged item starts the next item instead of being swallowed.
int32_t headerNumber(AppContext* ctx, dataio::DataStream* s, ValueList* scratch, bool first) {
  int c = s->peekByte();
  if (!(c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9'))) {
    if (first && c >= 0) {
      s->consume(1);
      while ((c = s->peekByte()) >= 0 &&
             (dataio::kCharClass[c] & (dataio::kClassWhite | dataio::kClassDelimiter)) == 0)
        s->consume(1);
    }
    bad();
  }
  return Parser::parseInteger(ctx, s, scratch);
}

}  // namespace

RepairedXRefSection::RepairedXRefSection(DocumentFile* b) : XRefSection(b, 0), entries_(b->heap()) {}

RepairedXRefSection::~RepairedXRefSection() { releaseBody(base->heap(), trailer_); }

XRefEntry RepairedXRefSection::lookup(int32_t n) {
  if (n >= 0 && static_cast<uint32_t>(n) < entries_.size()) return entries_[static_cast<uint32_t>(n)];
  return XRefEntry{kAbsent, 0, 0, 0};
}

void RepairedXRefSection::scan() {
  AppContext* ctx = base->context();
  Document* doc = base->document;
  Heap* heap = base->heap();
  dataio::RandomAccessDataStream s(base->source);
  // An object number is not worth a list entry beyond what the file could
  // number: a header needs several bytes, so numbers above the file length
  // (plus slack for sparse numbering) are damage, not objects.
  const int64_t numberLimit = static_cast<int64_t>(base->source->length()) + 4096;
  MemoryContext scratchArena(ctx, 1024, 256);
  dataio::skipLine(&s);
  int errors = 0;
  bool giveUp = false;
  bool trailerHasRoot = false;
  while (!giveUp) {
    int32_t p0 = s.position();
    dataio::skipWhitespaceAndComments(&s);
    if (s.peekByte() < 0) break;
    int32_t p1 = s.position();
    ArenaMark mark(scratchArena);
    // Set while "obj" is expected after two numbers: when it is missing, the
    // second number may start a header ("startxref 0 4 0 obj"), so the scan
    // resumes after the first one.
    int32_t afterFirst = -1;
    try {
      if (s.peekByte() == 't') {
        expectKeyword(&s, "trailer");
        dataio::skipWhitespaceAndComments(&s);
        BodyGuard body(doc->store.createBody(ctx), heap);
        Parser::parseObject(body.get(), ctx, &s, doc, nullptr, 0, false, false, true);
        Value* top = body->stack.top();
        if (top == nullptr) bad();
        // The last trailer naming a catalog wins: a later one without it (the
        // main section of a linearized file) does not replace it.
        bool root = top->type == kDictionary &&
                    Dictionary::findRaw(&doc->store, top, "Root") != doc->store.sharedNull();
        if (root || !trailerHasRoot) {
          releaseBody(heap, trailer_);
          trailer_ = body.release();
          trailer_->refCount = 1;
          trailerHasRoot = root;
        }
      } else {
        ValueList scratch(&scratchArena, 2);
        dataio::skipWhitespaceAndComments(&s);
        int32_t n = headerNumber(ctx, &s, &scratch, true);
        int32_t next = s.position();
        dataio::skipWhitespaceAndComments(&s);
        int32_t g = headerNumber(ctx, &s, &scratch, false);
        dataio::skipWhitespaceAndComments(&s);
        afterFirst = next;
        expectKeyword(&s, "obj");
        afterFirst = -1;
        if (n < 0 || n > numberLimit) bad();
        if (static_cast<uint32_t>(n) >= entries_.size()) entries_.resize(static_cast<uint32_t>(n) + 1);
        entries_[static_cast<uint32_t>(n)] = XRefEntry{kInUse, g, p1, 0};
        Parser::parseValue(ctx, &s, &scratch, 0, nullptr);
        Value* v = scratch.top();
        if (v != nullptr && v->type == kDictionary && v->container->isStream()) {
          s.findString("endstream", 0x7FFFFFFF);
        }
        dataio::skipWhitespaceAndComments(&s);
        expectKeyword(&s, "endobj");
      }
    } catch (const error&) {
      if (afterFirst > p1) {
        s.seek(afterFirst);
        continue;
      }
      int32_t at = s.position();
      if (at == p0 || at == p1) s.seek(at + 1);
      if (++errors > kErrorBudget) giveUp = true;
    }
  }
  if (giveUp || trailer_ == nullptr) bad();
}

}  // namespace pdf
}  // namespace lumora
