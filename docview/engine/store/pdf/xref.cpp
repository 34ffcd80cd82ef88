/*
 * Reads the two forms of cross-reference section and answers where an object number is stored.
 * Constructing a section parses its trailer dictionary and records where runs of entries lie,
 * without decoding the entries. A lookup finds the run, then has the section's own readEntries
 * fill a block of up to 128 entries, kept in a cache for later lookups. Malformed structure is
 * reported by throwing the bad-data runtime error. A separate helper searches a stream backward
 * for a keyword.
 */
#include "engine/store/pdf/xref.h"

#include <cstring>

#include "engine/runtime/app_context.h"
#include "engine/runtime/error.h"
#include "engine/store/pdf/access.h"
#include "engine/store/pdf/body_guard.h"
#include "engine/store/pdf/document.h"
#include "engine/store/pdf/parser.h"
#include "engine/store/pdf/stream.h"

namespace lumora {
namespace pdf {

using dataio::kCharClass;
using dataio::RandomAccessDataStream;

namespace {

[[noreturn]] void bad() { throwRuntimeError(kErrBadData); }

inline bool isDigit(int c) { return c >= '0' && c <= '9'; }
// The test for c >= 0 keeps the negative end-of-data value from indexing the class table.
inline bool isWhite(int c) { return c >= 0 && (kCharClass[c] & dataio::kClassWhite) != 0; }

// Matched bytes are consumed one at a time, so after a mismatch the stream stands at the first
// differing byte. End of data counts as a mismatch.
void expectKeyword(dataio::DataStream* s, const char* k) {
  for (; *k; ++k) {
    if (s->peekByte() != *k) bad();
    s->consume(1);
  }
}

// Absolute offset: value + header, which must stay a 32-bit offset.
int32_t absolute(int64_t value, int32_t header) {
  // The sum is taken in 64 bits so that the range test sees the true value: 1000 with a header at
  // 20 gives 1020.
  int64_t a = value + header;
  if (a < 0 || a > 0x7FFFFFFF) bad();
  return static_cast<int32_t>(a);
}

// A cached run of decoded entries, allocated with room for count entries although the array is
// declared with one. The block is freed when refCount reaches 0.
struct EntryBlock {
  int32_t refCount;
  int32_t start;
  uint32_t count;
  XRefEntry entries[1];
};

void releaseBlock(AppContext* context, void* value) {
  EntryBlock* b = static_cast<EntryBlock*>(value);
  if (--b->refCount == 0) context->heap.free(b);
}
// A count above 1 means a lookup still holds the block, so it must stay.
int blockCanPurge(void* value) { return static_cast<EntryBlock*>(value)->refCount == 1; }
void retainBlock(void* value) { ++static_cast<EntryBlock*>(value)->refCount; }

// Skips one number token for the XRefStm header check; false when none.
bool skipNumberToken(dataio::DataStream* s) {
  int c = s->peekByte();
  if (!(c == '+' || c == '-' || c == '.' || isDigit(c))) return false;
  // The token ends at white space, a delimiter or end of data. Its characters are not checked
  // further, since the caller needs its extent, not its value.
  while ((c = s->peekByte()) >= 0 && (kCharClass[c] & (dataio::kClassWhite | dataio::kClassDelimiter)) == 0)
    s->consume(1);
  return true;
}

}  // namespace

XRefSection::XRefSection(DocumentFile* b, int32_t off) : offset(off), base(b) {}
XRefSection::~XRefSection() = default;

ListedXRefSection::ListedXRefSection(DocumentFile* b, int32_t off)
    : XRefSection(b, off),
      subsections_(b->heap()),
      blocks_(b->context(), compareEntryKey, releaseBlock, blockCanPurge, retainBlock) {}

ListedXRefSection::~ListedXRefSection() { releaseBody(base->heap(), trailer_); }

// Counts the subsection list and the trailer's arena plus fixed allowances. Entry blocks are left
// out; they carry their own charge in the block cache.
uint32_t ListedXRefSection::cost() {
  uint32_t trailerCost = trailer_ ? trailer_->arena.total() + 140 : 0;
  return subsections_.size() * static_cast<uint32_t>(sizeof(XRefSubsection)) + trailerCost + 256;
}

// The first subsection containing n answers; kAbsent means none does. Example: n 300 in a
// subsection with first 100, count 250, position 1000 and length 20 gives k 200, b 128, start 3560
// and m 122, and the result is entry 72 of that block.
XRefEntry ListedXRefSection::lookupEntry(int32_t n) {
  XRefEntry none = {kAbsent, 0, 0, 0};
  for (uint32_t i = 0; i < subsections_.size(); ++i) {
    const XRefSubsection sub = subsections_[i];
    if (n < sub.first || static_cast<int64_t>(n) >= static_cast<int64_t>(sub.first) + sub.count)
      continue;
    int32_t k = n - sub.first;
    // Rounds down to a multiple of 128, so neighbouring numbers share one block and one cache key.
    int32_t b = k & ~127;
    int64_t start64 = static_cast<int64_t>(sub.position) + static_cast<int64_t>(b) * sub.entryLength;
    if (start64 > 0x7FFFFFFF) bad();
    int32_t start = static_cast<int32_t>(start64);
    uint32_t m = static_cast<uint32_t>(sub.count - b < 128 ? sub.count - b : 128);
    Heap* heap = base->heap();
    void* v = blocks_.lookup(start, [&](uint32_t* charge) {
      size_t bytes = offsetof(EntryBlock, entries) + sizeof(XRefEntry) * m;
      EntryBlock* blk = static_cast<EntryBlock*>(heap->allocate(bytes));
      blk->refCount = 1;
      blk->start = start;
      blk->count = m;
      try {
        readEntries(start, blk->entries, m);
      } catch (...) {
        // The cache has not received the block yet, so a failed read must free it here.
        heap->free(blk);
        throw;
      }
      *charge = (m + 1) * 16;
      return static_cast<void*>(blk);
    });
    EntryBlock* blk = static_cast<EntryBlock*>(v);
    XRefEntry e = none;
    // The key is the start position alone. With zero-length entries, different subsections share a
    // start, so the index is checked against the count the block was filled with.
    bool ok = static_cast<uint32_t>(k - b) < blk->count;
    // Copied out before the release below, after which the block may no longer exist.
    if (ok) e = blk->entries[k - b];
    releaseBlock(base->context(), blk);
    if (!ok) bad();
    return e;
  }
  return none;
}

XRefTableSection::XRefTableSection(DocumentFile* b, int32_t off, RandomAccessDataStream* s)
    : ListedXRefSection(b, off) {
  AppContext* ctx = b->context();
  MemoryContext scratchArena(ctx, 256, 64);
  ValueList scratch(&scratchArena, 2);
  expectKeyword(s, "xref");
  dataio::skipWhitespaceAndComments(s);
  for (;;) {
    int c = s->peekByte();
    if (c < 0) bad();
    // One letter is enough to leave the loop; the full keyword is verified after it.
    if (c == 't') break;
    if (!isDigit(c)) bad();
    int32_t first = Parser::parseInteger(ctx, s, &scratch);
    dataio::skipWhitespace(s);
    if (!isDigit(s->peekByte())) bad();
    int32_t count = Parser::parseInteger(ctx, s, &scratch);
    if (first < 0 || count < 0 || static_cast<int64_t>(first) + count > 0x7FFFFFFF) bad();
    dataio::skipWhitespace(s);
    int32_t pos = s->position();
    // Entries normally take 20 bytes. If the type letter is followed by one white-space byte and
    // then by something else, the line end is a single byte and the length is 19. The first entry
    // decides for the whole subsection.
    int32_t len = 20;
    if (count >= 1) {
      dataio::Window w = s->peekContiguous(20);
      if (w.count >= 20 && (w.ptr[17] == 'n' || w.ptr[17] == 'f') && isWhite(w.ptr[18]) &&
          !isWhite(w.ptr[19]))
        len = 19;
    }
    subsections_.push(XRefSubsection{first, count, pos, len});
    // Jumps over the entries unread: 1000 entries of 20 bytes move the stream 20000 bytes past
    // pos.
    int64_t next = static_cast<int64_t>(pos) + static_cast<int64_t>(count) * len;
    if (next > 0x7FFFFFFF) bad();
    s->seek(static_cast<int32_t>(next));
    dataio::skipWhitespace(s);
  }
  expectKeyword(s, "trailer");
  dataio::skipWhitespaceAndComments(s);
  Document* doc = b->document;
  // The guard owns the body until release, so an error in the checks below cannot leak it.
  BodyGuard body(doc->store.createBody(ctx), b->heap());
  Parser::parseObject(body.get(), ctx, s, doc, nullptr, 0, false, false, true);
  Value* root = body->stack.top();
  if (root == nullptr) bad();
  Value* prev = Dictionary::findRaw(&doc->store, root, "Prev");
  if (prev->type == kInteger)
    previous_ = absolute(prev->i, b->headerOffset);
  else if (prev->type != kNull)
    bad();
  Value* stm = Dictionary::findRaw(&doc->store, root, "XRefStm");
  if (stm->type == kInteger || stm->type == kClampedInteger) {
    int64_t v = (stm->type == kInteger ? stm->i : *stm->clamped) + static_cast<int64_t>(b->headerOffset);
    // An out-of-range XRefStm is ignored rather than refused. hybrid_ is set only if two number
    // tokens and an 'o' are found at the target, as at the start of "12 0 obj".
    if (v >= 0 && v <= 0x7FFFFFFF) {
      RandomAccessDataStream h(b->source);
      h.seek(static_cast<int32_t>(v));
      dataio::skipWhitespaceAndComments(&h);
      bool ok = skipNumberToken(&h);
      if (ok) {
        dataio::skipWhitespaceAndComments(&h);
        ok = skipNumberToken(&h);
      }
      if (ok) {
        dataio::skipWhitespaceAndComments(&h);
        int c = h.peekByte();
        if (c < 0) bad();
        if (c == 'o') hybrid_ = static_cast<int32_t>(v);
      }
    }
  } else if (stm->type != kNull) {
    bad();
  }
  trailer_ = body.release();
  trailer_->refCount = 1;
}

XRefEntry XRefTableSection::lookup(int32_t n) {
  XRefEntry e = lookupEntry(n);
  // The hybrid stream is asked only about numbers this table does not list; a free entry here is
  // already an answer.
  if (e.type == kAbsent && hybrid_ != -1) {
    SectionRef h = base->loadXRefSection(hybrid_, false);
    // A section naming itself would otherwise recurse without end.
    if (h.get() == this) return e;
    return h->lookup(n);
  }
  return e;
}

// Reads by tokens and skips white space between them, so 19-byte and 20-byte entries are handled
// alike.
void XRefTableSection::readEntries(int32_t start, XRefEntry* out, uint32_t n) {
  AppContext* ctx = base->context();
  MemoryContext scratchArena(ctx, 256, 64);
  ValueList scratch(&scratchArena, 2);
  RandomAccessDataStream s(base->source);
  s.seek(start);
  for (uint32_t i = 0; i < n; ++i) {
    dataio::skipWhitespace(&s);
    int32_t off = Parser::parseInteger(ctx, &s, &scratch);
    dataio::skipWhitespace(&s);
    int32_t gen = Parser::parseInteger(ctx, &s, &scratch);
    dataio::skipWhitespace(&s);
    uint8_t t = s.readByte();
    if (t == 'f') {
      out[i] = XRefEntry{kFree, gen, 0, 0};
    } else if (t == 'n') {
      int64_t a = static_cast<int64_t>(off) + base->headerOffset;
      // An offset outside the 32-bit range becomes -1, so one such entry does not fail the other
      // entries in its block.
      out[i] = XRefEntry{kInUse, gen, (a < 0 || a > 0x7FFFFFFF) ? -1 : static_cast<int32_t>(a), 0};
    } else {
      bad();
    }
  }
}

XRefStreamSection::XRefStreamSection(DocumentFile* b, int32_t off, RandomAccessDataStream* s)
    : ListedXRefSection(b, off) {
  AppContext* ctx = b->context();
  MemoryContext scratchArena(ctx, 256, 64);
  ValueList scratch(&scratchArena, 2);
  dataio::skipWhitespaceAndComments(s);
  int32_t number = Parser::parseInteger(ctx, s, &scratch);
  dataio::skipWhitespaceAndComments(s);
  int32_t generation = Parser::parseInteger(ctx, s, &scratch);
  dataio::skipWhitespaceAndComments(s);
  expectKeyword(s, "obj");
  Document* doc = b->document;
  BodyGuard body(doc->store.createBody(ctx), b->heap());
  ReferenceRecord ref{number, generation};
  Parser::parseObject(body.get(), ctx, s, doc, &ref, 0, false, false, true);
  Value* root = body->stack.top();
  if (root == nullptr) bad();
  // Ownership passes to trailer_ before the dictionary is examined. If a later check throws, the
  // destructor of the already constructed base class releases it.
  trailer_ = body.release();
  trailer_->refCount = 1;
  ObjectHandle dict(root, trailer_, &doc->store, doc);
  ArrayHandle w = Dictionary::getRequiredArray(dict, "W");
  uint32_t nw = Array::count(w);
  int64_t length = 0;
  // Widths after the third are ignored. Widths 1, 2, 1 give an entry length of 4.
  for (uint32_t i = 0; i < nw && i < 3; ++i) {
    widths_[i] = Array::getInteger(w, i);
    if (widths_[i] < 0) bad();
    length += widths_[i];
  }
  if (length > 0x7FFFFFFF) bad();
  entryLength_ = static_cast<int32_t>(length);
  ObjectHandle index = Dictionary::get(dict, "Index");
  if (index.isNull()) {
    int32_t size = Dictionary::getRequiredInteger(dict, "Size");
    if (size < 0) bad();
    // Positions in this form count bytes of the decoded stream, not of the file. Without Index,
    // one subsection covers numbers 0 to Size - 1.
    subsections_.push(XRefSubsection{0, size, 0, entryLength_});
  } else {
    ArrayHandle ia(index);
    uint32_t n = Array::count(ia);
    // Subsections follow one another in the data: Index [0 3 10 2] with 4-byte entries gives
    // positions 0 and 12.
    int64_t dataOffset = 0;
    for (uint32_t i = 0; i < n; i += 2) {
      int32_t first = Array::getInteger(ia, i);
      int32_t count = Array::getInteger(ia, i + 1);
      if (first < 0 || count < 0 || static_cast<int64_t>(first) + count > 0x7FFFFFFF) bad();
      if (dataOffset > 0x7FFFFFFF) bad();
      subsections_.push(XRefSubsection{first, count, static_cast<int32_t>(dataOffset), entryLength_});
      dataOffset += static_cast<int64_t>(entryLength_) * count;
    }
  }
  ObjectHandle prev = Dictionary::get(dict, "Prev");
  if (prev.type() == kInteger)
    previous_ = absolute(prev.value->i, b->headerOffset);
  else if (!prev.isNull())
    bad();
}

void XRefStreamSection::readEntries(int32_t start, XRefEntry* out, uint32_t n) {
  AppContext* ctx = base->context();
  ctx->checkStackHeadroom();
  Document* doc = base->document;
  ObjectHandle dict(trailer_->stack.top(), trailer_, &doc->store, doc);
  // The stream is opened anew for each block and advanced to start, so no read position is kept
  // between calls.
  dataio::SourceDataStream s(Stream::openDecoded(dict, false, nullptr));
  s.advance(static_cast<uint32_t>(start));
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t f[3];
    for (int k = 0; k < 3; ++k) {
      if (widths_[k] == 0) {
        // A zero-width type field means type 1; the other fields default to 0.
        f[k] = k == 0 ? 1 : 0;
        continue;
      }
      uint32_t v = 0;
      // The high byte comes first: 01 F4 gives 500. A field wider than four bytes keeps its last
      // four.
      for (int32_t j = 0; j < widths_[k]; ++j) v = (v << 8) | s.readByte();
      f[k] = v;
    }
    switch (f[0]) {
      case 0: out[i] = XRefEntry{kFree, 0, 0, 0}; break;
      case 1: {
        if (f[2] >= 65536) bad();
        int64_t a = static_cast<int64_t>(f[1]) + base->headerOffset;
        out[i] = XRefEntry{kInUse, static_cast<int32_t>(f[2]),
                           a > 0x7FFFFFFF ? -1 : static_cast<int32_t>(a), 0};
        break;
      }
      case 2:
        // The header offset is not added here, because this field is an object number rather than
        // a file position.
        out[i] = XRefEntry{kCompressed, 0, f[1] > 0x7FFFFFFFu ? -1 : static_cast<int32_t>(f[1]),
                           static_cast<int32_t>(f[2])};
        break;
      // An unknown type is treated as free instead of failing the block.
      default: out[i] = XRefEntry{kFree, 0, 0, 0};
    }
  }
}

int findKeywordBackward(RandomAccessDataStream* s, const char* keyword) {
  int32_t L = static_cast<int32_t>(std::strlen(keyword));
  int32_t p = s->position();
  // Windows of 1024 bytes are tried from the current position downward. From 3000 with a 9-letter
  // keyword, the first starts at 1976 and the next at 961.
  int32_t b = p <= 1024 ? 0 : p - 1024;
  for (;;) {
    s->seek(b);
    if (s->findString(keyword, 1024)) {
      // The last match in the window is wanted, so the search goes on with a shrinking limit that
      // keeps it inside the window.
      int32_t last = s->position();
      while (s->findString(keyword, b + 1024 - s->position())) last = s->position();
      // The final, failed search may have moved the stream, so it is put back at the last match.
      s->seek(last);
      return 1;
    }
    // Stepping by 1024 - L overlaps the windows by L bytes, so a keyword cut by a window's edge
    // lies whole in the next one.
    int64_t next = static_cast<int64_t>(b) - (1024 - L);
    if (next < 1) return 0;
    b = static_cast<int32_t>(next);
  }
}

}  // namespace pdf
}  // namespace lumora
