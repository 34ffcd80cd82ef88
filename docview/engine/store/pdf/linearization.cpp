// Linearized files: the linearization test at open, the hint tables, and the
// byte ranges needed for the file structure, one page and the encryption
// data. Every answer for a file that is not linearized is the whole file.
#include <pthread.h>

#include <cstring>

#include "engine/runtime/checked_size.h"
#include "engine/runtime/error.h"
#include "engine/store/dataio/concat_source.h"
#include "engine/store/dataio/data_stream.h"
#include "engine/store/pdf/access.h"
#include "engine/store/pdf/body_guard.h"
#include "engine/store/pdf/document.h"
#include "engine/store/pdf/parser.h"
#include "engine/store/pdf/stream.h"

namespace lumora {
namespace pdf {

using data::ByteRangeSet;
using dataio::RandomAccessDataStream;

namespace {

[[noreturn]] void bad() { throwRuntimeError(kErrBadData); }

// Entries of a classic table are read in blocks of 128 lines of 20 bytes.
constexpr int64_t kEntryBlockBytes = 128 * 20;
// Window requested at the main cross-reference section, and at the end.
constexpr int32_t kMainSectionWindow = 2688;
constexpr int32_t kTailWindow = 512;

bool isBadData(const error& e) {
  return e.code == kErrBadData &&
         (e.domain == kRuntimeDomain || std::strcmp(e.domain, kRuntimeDomain) == 0);
}

// An integer or a clamped integer (runtime error 2 otherwise).
int32_t wideInteger(const Value* v) {
  if (v->type == kInteger) return v->i;
  if (v->type == kClampedInteger) return *v->clamped;
  bad();
}

// Element i of the H array as an integer or clamped integer.
int32_t hintEntry(const ObjectHandle& h, uint32_t i) { return wideInteger(Array::get(h, i).value); }

// [start, end) cut to the file; nothing when empty.
void addRange(ByteRangeSet* set, int64_t start, int64_t end, int32_t length) {
  // Cutting in 64 bits first makes the casts below fit. A range wholly before or behind the file
  // ends up empty and is dropped.
  if (start < 0) start = 0;
  if (end > length) end = length;
  if (start < end) set->insert(static_cast<int32_t>(start), static_cast<int32_t>(end));
}

// The 128-entry blocks of a classic table at base holding entries
// [first, last).
void addEntryBlocks(ByteRangeSet* set, int64_t base, int64_t first, int64_t last, int32_t length) {
  // The range is widened to whole blocks: entries 130 to 139 (last is 140) need block 1, which is
  // bytes 2560 to 5120 from base.
  addRange(set, base + first / 128 * kEntryBlockBytes, base + (last + 127) / 128 * kEntryBlockBytes,
           length);
}

// Holds the hint gate for a scope; the release never throws.
struct GateScope {
  explicit GateScope(BusyGate* g) : gate(g) { gate->acquire(); }
  ~GateScope() {
    gate->busy = 0;
    pthread_cond_signal(&gate->cond);
  }
  BusyGate* gate;
};

}  // namespace

void DocumentFile::prefetch(const ByteRangeSet& ranges) {
  if (source->needsRangeRequests) source->prefetchHint(ranges);
}

void DocumentFile::forgetLinearization() noexcept {
  if (hintTables != nullptr) heap_->deleteObject(hintTables);
  hintTables = nullptr;
  releaseBody(heap_, linearizationBody);
  linearizationBody = nullptr;
  hintState = 0;
  mainXRefIsStream = 0;
}

// Returns 1 when the first object after the header is a linearization dictionary whose L agrees
// with the file's length. It then keeps the body in linearizationBody and sets offset to where the
// next object can start. Damaged data counts as not linearized; other errors go on to the caller.
int DocumentFile::detectLinearization(int32_t* offset) {
  if (!source->needsRangeRequests || repairFlag != 0 || document == nullptr) return 0;
  Document* doc = document;
  try {
    RandomAccessDataStream s(source);
    s.seek(headerOffset);
    dataio::skipWhitespaceAndComments(&s);
    BodyGuard body(doc->store.createBody(context_), heap_);
    ReferenceRecord any{0, 0};
    Parser::parseObject(body.get(), context_, &s, doc, &any, 0, true, true, false);
    Value* root = body->stack.top();
    if (root == nullptr || root->type != kDictionary) return 0;
    Value* version = Dictionary::findRaw(&doc->store, root, "Linearized");
    if (version->type == kClampedInteger) return 0;
    if (version->type != kInteger && version->type != kReal && version->type != kTextReal) return 0;
    int32_t v = ObjectHandle::fixedValue(version);
    // The version is compared in 16.16 fixed point, so 1.0 up to but not including 2.0 passes.
    if (v < 0x10000 || v >= 0x20000) return 0;
    // L counts from the header: with the header at 10, an L of 9000 needs a file of 9010 bytes.
    int64_t length = wideInteger(Dictionary::findRaw(&doc->store, root, "L"));
    // An update appended since linearization changes the length.
    if (length + headerOffset != source->length()) return 0;
    dataio::skipWhitespace(&s);
    for (const char* k = "endobj"; *k; ++k) {
      if (s.peekByte() != *k) bad();
      s.consume(1);
    }
    dataio::skipWhitespaceAndComments(&s);
    *offset = s.position();
    body->refCount = 1;
    linearizationBody = body.release();
    return 1;
  } catch (const error& e) {
    if (isBadData(e)) return 0;
    throw;
  }
}

// Collects the hint streams, the start of the main cross-reference section and the tail of the
// file. H holds pairs of offset and length, offsets counted from the header; an H without two or
// four entries gives an empty set.
ByteRangeSet* Document::getStructureByteRanges() {
  int32_t length = source->length();
  if (!linearization.engaged()) return ByteRangeSet::wholeFile(context_, length);
  const DictionaryHandle& lin = *linearization;
  ByteRangeSet* set = ByteRangeSet::createInThreadArena(context_);
  ObjectHandle h = Dictionary::get(lin, "H");
  if (h.type() != kArray) return set;
  uint32_t n = Array::count(h);
  if (n != 2 && n != 4) return set;
  int32_t s1 = checkedAddInt32(hintEntry(h, 0), headerOffset).asSigned();
  addRange(set, s1, checkedAddInt32(s1, hintEntry(h, 1)).asSigned(), length);
  if (n == 4) {
    int64_t s2 = static_cast<int64_t>(hintEntry(h, 2)) + headerOffset;
    addRange(set, s2, s2 + hintEntry(h, 3), length);
  }
  int64_t p = loadFirstXRefSection()->previousOffset();
  addRange(set, p, p + kMainSectionWindow, length);
  addRange(set, static_cast<int64_t>(length) - kTailWindow, length, length);
  return set;
}

// Takes the bytes up to E, the end of the first page, and leaves out the primary hint stream when
// that ends before E. With the header at 0, E at 50000 and H of 700 and 300, the ranges are 0 to
// 700 and 1000 to 50000.
ByteRangeSet* Document::getFirstPageByteRanges() {
  int32_t length = source->length();
  ByteRangeSet* set = ByteRangeSet::createInThreadArena(context_);
  if (!linearization.engaged()) return set;
  const DictionaryHandle& lin = *linearization;
  ObjectHandle endValue = Dictionary::get(lin, "E");
  if (endValue.type() != kInteger && endValue.type() != kClampedInteger) return set;
  int64_t e = static_cast<int64_t>(wideInteger(endValue.value)) + headerOffset;
  ObjectHandle h = Dictionary::get(lin, "H");
  uint32_t n = h.type() == kArray ? Array::count(h) : 0;
  if (n == 2 || n == 4) {
    int32_t h0 = checkedAddInt32(hintEntry(h, 0), headerOffset).asSigned();
    int32_t h1 = checkedAddInt32(h0, hintEntry(h, 1)).asSigned();
    if (h1 < e) {
      addRange(set, 0, h0, length);
      addRange(set, h1, e, length);
      return set;
    }
  }
  addRange(set, 0, e, length);
  return set;
}

ByteRangeSet* Document::getEncryptionByteRanges() {
  int32_t length = source->length();
  if (!linearization.engaged()) return ByteRangeSet::wholeFile(context_, length);
  ArrayHandle h = Dictionary::getRequiredArray(*linearization, "H");
  int64_t h0 = static_cast<int64_t>(hintEntry(h, 0)) + headerOffset;
  ByteRangeSet* set = ByteRangeSet::createInThreadArena(context_);
  addRange(set, 0, h0, length);
  return set;
}

// Gathers the page's own bytes, the shared object groups it refers to and the main cross-reference
// data for both. Without usable tables, or when their values do not fit together, the answer is
// the whole file; a page outside 0 to N - 1 is error 2 once the tables are read.
ByteRangeSet* Document::getPageByteRanges(int32_t page) {
  int32_t length = source->length();
  if (!linearization.engaged()) return ByteRangeSet::wholeFile(context_, length);
  const DictionaryHandle& lin = *linearization;
  int32_t first = Dictionary::getIntegerOr(lin, "P", 0);
  if (page == first) return getFirstPageByteRanges();
  if (!hasHintTables()) return ByteRangeSet::wholeFile(context_, length);
  readHintTables();
  int32_t pages = Dictionary::getRequiredInteger(lin, "N");
  XRefEntry e1 = getXRefEntry(1);
  if (e1.type != kInUse || e1.generation != 0) bad();
  if (pages <= 0 || page < 0 || page >= pages) bad();
  const HintTables& t = *hintTables;
  ByteRangeSet* set = ByteRangeSet::createInThreadArena(context_);
  // Tables that disagree with N, or negative sizes, are not trusted.
  auto whole = [&]() {
    set->insert(0, length);
    return set;
  };
  // The per-page arrays share one size, so this test covers every index up to page in the code
  // below.
  if (static_cast<uint32_t>(page) >= t.pageLengths.size()) return whole();

  // The page's objects follow those of the earlier pages, from object 1.
  int64_t start = e1.offset;
  // With object 1 at 2000, first page 0 and lengths 900, 300, 400 and 500, page 3 covers 2700 to
  // 3200. Object counts 5, 3, 4 and 6 make 8 its first object.
  int64_t objectsBefore = 0;
  int64_t sharedBefore = 0;
  for (int32_t j = 0; j < page; ++j) {
    uint32_t u = static_cast<uint32_t>(j);
    // The first page is left out of the sums for lengths and objects, but its identifiers do sit
    // in pageSharedIds, so its shared count must be added before the continue.
    sharedBefore += t.pageSharedCounts[u];
    if (j == first) continue;
    if (t.pageLengths[u] < 0 || t.pageObjectCounts[u] < 0) return whole();
    start += t.pageLengths[u];
    objectsBefore += t.pageObjectCounts[u];
  }
  uint32_t pi = static_cast<uint32_t>(page);
  if (t.pageLengths[pi] < 0 || t.pageObjectCounts[pi] < 0) return whole();
  addRange(set, start, start + t.pageLengths[pi], length);

  int64_t tableBase = 0;
  // A classic table lets just the needed lines be requested. T names the white space before the
  // first entry, hence the 1 added. A cross-reference stream is not split by entry, so the range
  // runs from it to the end of the file.
  if (!mainXRefIsStream) {
    tableBase = static_cast<int64_t>(headerOffset) + 1 +
                wideInteger(Dictionary::getRaw(lin, "T").value);
    int64_t firstObject = 1 + objectsBefore;
    addEntryBlocks(set, tableBase, firstObject, firstObject + t.pageObjectCounts[pi], length);
  } else {
    addRange(set, loadFirstXRefSection()->previousOffset(), length, length);
  }

  // Shared object groups: those of the first page lie from its page object
  // on, the others in the shared objects section.
  int32_t groups = static_cast<int32_t>(t.sharedGroupLengths.size());
  int32_t firstPageGroups = t.sharedHeader[2];
  if (firstPageGroups < 0 || firstPageGroups > groups) return whole();
  int32_t refs = t.pageSharedCounts[pi];
  if (sharedBefore + refs > static_cast<int64_t>(t.pageSharedIds.size())) return whole();
  for (int32_t k = 0; k < refs; ++k) {
    int32_t id = t.pageSharedIds[static_cast<uint32_t>(sharedBefore + k)];
    if (id < 0 || id >= groups) return whole();
    bool inFirstPage = id < firstPageGroups;
    // The start is the section's location plus the lengths of the groups before id in that
    // section. With two first-page groups and lengths 100, 50, 70 and 80, id 3 starts 70 bytes
    // after the shared section and is 80 long. HintTables::parse has already allowed for the hint
    // stream in both locations, so only the header offset is added.
    int64_t groupStart = static_cast<int64_t>(inFirstPage ? t.pageHeader[1] : t.sharedHeader[1]) +
                         headerOffset;
    for (int32_t g = inFirstPage ? 0 : firstPageGroups; g < id; ++g)
      groupStart += t.sharedGroupLengths[static_cast<uint32_t>(g)];
    addRange(set, groupStart, groupStart + t.sharedGroupLengths[static_cast<uint32_t>(id)], length);
    if (!mainXRefIsStream && !inFirstPage) {
      // Group firstPageGroups has the number sharedHeader[0], so id 3 with two first-page groups
      // gets that number plus 1.
      int64_t number = static_cast<int64_t>(t.sharedHeader[0]) + id - firstPageGroups;
      if (number < 0) return whole();
      addEntryBlocks(set, tableBase, number, number + 1, length);
    }
  }
  return set;
}

// Objects of the other pages are numbered from 1 in page order, so the result is 1 plus the object
// counts of the earlier pages, the first page skipped. Counts 5, 3 and 4 with first page 0 give
// page 2 the number 4. Without usable hint tables the number is -1.
ReferenceRecord Document::getPageObjectNumber(int32_t page) {
  if (!linearization.engaged()) bad();
  const DictionaryHandle& lin = *linearization;
  int32_t pages = Dictionary::getRequiredInteger(lin, "N");
  if (page < 0 || page >= pages) bad();
  int32_t first = Dictionary::getIntegerOr(lin, "P", 0);
  if (page == first) return ReferenceRecord{Dictionary::getRequiredInteger(lin, "O"), 0};
  if (!hasHintTables()) return ReferenceRecord{-1, 0};
  const HintTables& t = *hintTables;
  if (static_cast<uint32_t>(page) >= t.pageObjectCounts.size()) bad();
  int64_t number = 1;
  for (int32_t j = 0; j < page; ++j)
    if (j != first) number += t.pageObjectCounts[static_cast<uint32_t>(j)];
  if (number < 1 || number > INT32_MAX) bad();
  return ReferenceRecord{static_cast<int32_t>(number), 0};
}

// hintState is 0 until tested, then 1 or -1. Damaged data is remembered as -1, but any other error
// leaves it at 0, so a later call tries again.
bool Document::hasHintTables() {
  if (hintState != 0) return hintState > 0;
  if (!linearization.engaged()) {
    hintState = -1;
    return false;
  }
  try {
    readHintTables();
  } catch (const error& e) {
    if (!isBadData(e)) throw;
    hintState = -1;
    return false;
  }
  hintState = 1;
  return true;
}

void Document::readHintTables() {
  // Being the first local, the gate is released last, after the streams and handles below are
  // gone. A caller that finds hintTables set returns without parsing again.
  GateScope gate(&hintGate);
  if (hintTables != nullptr) return;
  if (!linearization.engaged()) bad();
  const DictionaryHandle& lin = *linearization;
  ArrayHandle h = Dictionary::getRequiredArray(lin, "H");
  uint32_t hCount = Array::count(h);
  int32_t hintOffset = checkedAddInt32(Array::getInteger(h, 0), headerOffset).asSigned();

  // Parses the hint stream object at an absolute offset.
  auto parseHintStream = [&](int32_t at, BodyRef* hold) {
    RandomAccessDataStream s(source);
    s.seek(at);
    BodyGuard body(store.createBody(context_), heap_);
    ReferenceRecord any{0, 0};
    Parser::parseObject(body.get(), context_, &s, this, &any, 0, true, true, false);
    Value* root = body->stack.top();
    if (root == nullptr || root->type != kDictionary || !root->container->isStream()) bad();
    *hold = BodyRef(body.release(), &store);
    return ObjectHandle(root, hold->get(), &store, this);
  };
  if (hintOffset < 0) bad();
  BodyRef primaryBody;
  ObjectHandle primary = parseHintStream(hintOffset, &primaryBody);
  HintTables::TableOffsets offsets;
  offsets.s = Dictionary::getRequiredInteger(primary, "S");
  offsets.o = Dictionary::getIntegerOr(primary, "O", 0);
  offsets.e = Dictionary::getIntegerOr(primary, "E", 0);
  offsets.i = Dictionary::getIntegerOr(primary, "I", 0);
  offsets.c = Dictionary::getIntegerOr(primary, "C", 0);
  int32_t hintLength = Array::getInteger(h, 1);

  dataio::BlockSourceRef data;
  // With four entries the tables run on from the primary into the overflow stream, so both are
  // read as one. data takes the joined source before addStream is called, so it has an owner if
  // that throws.
  if (hCount == 4) {
    int32_t overflowOffset = checkedAddInt32(Array::getInteger(h, 2), headerOffset).asSigned();
    if (overflowOffset < 0) bad();
    BodyRef overflowBody;
    ObjectHandle overflow = parseHintStream(overflowOffset, &overflowBody);
    dataio::ConcatenatedSource* both = heap_->create<dataio::ConcatenatedSource>(heap_, false);
    data = dataio::BlockSourceRef(both, heap_);
    both->addStream(primary, false);
    both->addStream(overflow, false);
  } else {
    data = Stream::openDecoded(primary, false, nullptr);
  }
  dataio::SourceDataStream hintData(data);
  int32_t pages = Dictionary::getRequiredInteger(lin, "N");

  HintTables* tables = heap_->create<HintTables>(heap_);
  try {
    // The tables state offsets from the header, like the H array.
    tables->parse(&hintData, pages, offsets, hintOffset - headerOffset, hintLength,
                  source->length());
    // A classic section begins with the word xref and a stream section with an object number, so
    // one character tells them apart. An error here also discards the tables.
    int32_t p = loadFirstXRefSection()->previousOffset();
    RandomAccessDataStream s(source);
    s.seek(p);
    dataio::skipWhitespaceAndComments(&s);
    mainXRefIsStream = s.peekByte() != 'x';
  } catch (...) {
    heap_->deleteObject(tables);
    throw;
  }
  // Set only after everything has succeeded, since a non-null hintTables makes later calls return
  // at once.
  hintTables = tables;
}

}  // namespace pdf
}  // namespace lumora
