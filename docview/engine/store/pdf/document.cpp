/*
 * Opens a PDF, finds its cross-reference data and turns object numbers into parsed, cached bodies.
 * Opening locates the newest section or falls back to a repair scan; a load then walks the section
 * chain, parses from the file or from a decoded object stream, and leaves the body in a cache
 * keyed by number. Sections, bodies and object streams are reference counted, with one count
 * belonging to the cache. A list of changed bodies adds its own count until it is cleared.
 * Installing a security handler discards unheld cached objects so that they are read again.
 */
#include "engine/store/pdf/document.h"

#include <cstring>

#include "engine/runtime/error.h"
#include "engine/store/dataio/data_stream.h"
#include "engine/store/pdf/access.h"
#include "engine/store/pdf/body_guard.h"
#include "engine/store/pdf/object_stream.h"
#include "engine/store/pdf/parser.h"
#include "engine/store/pdf/stream.h"
#include "engine/store/security/security_handler.h"

namespace lumora {
namespace pdf {

using dataio::RandomAccessDataStream;

namespace {

[[noreturn]] void bad() { throwRuntimeError(kErrBadData); }

// Nested object loads allowed before the load is refused as running out of
// stack (a value whose parse needs the object being loaded, directly or
// through object streams and stream lengths).
constexpr int32_t kMaxLoadDepth = 48;

// Accepts a heap only when it is the very one embedded in the context it names as owner; otherwise
// the context could not be trusted to match the allocations.
AppContext* contextOf(Heap* heap) {
  if (heap->owner == nullptr || &heap->owner->heap != heap) throwRuntimeError(kErrEnvironment);
  return heap->owner;
}

void releaseSection(AppContext* context, void* value) {
  static_cast<XRefSection*>(value)->release(&context->heap);
}
// A count of 1 is the cache's own, so nobody else is using the section and it may be dropped. The
// body callback below applies the same test.
int sectionCanPurge(void* value) { return static_cast<XRefSection*>(value)->refCount == 1; }
void retainSection(void* value) { static_cast<XRefSection*>(value)->retain(); }

void releaseCachedBody(AppContext* context, void* value) {
  releaseBody(&context->heap, static_cast<ObjectBody*>(value));
}
int bodyCanPurge(void* value) { return static_cast<ObjectBody*>(value)->refCount == 1; }
void retainBody(void* value) { ++static_cast<ObjectBody*>(value)->refCount; }

void releaseObjectStream(AppContext*, void* value) { static_cast<DecodedObjectStream*>(value)->release(); }
int objectStreamCanPurge(void* value) { return static_cast<DecodedObjectStream*>(value)->onlyCacheHolds(); }
void retainObjectStream(void* value) { static_cast<DecodedObjectStream*>(value)->retain(); }

// Charge reported to the object cache. An arena of 1000 bytes with a decryptor using 300 gives
// 1000 + 140 + 300 = 1440.
uint32_t bodyCost(ObjectBody* b) {
  return b->arena.total() + 140 + (b->decryptor ? b->decryptor->memoryUsed() : 0);
}

struct DepthGuard {
  explicit DepthGuard(int32_t* d) : depth(d) {
    // The 49th nested load fails. A constructor that throws gets no destructor call, so the
    // increment is undone here first; without that, loadDepth_ would stay one too high for good.
    if (++*depth > kMaxLoadDepth) {
      --*depth;
      throwRuntimeError(kErrStackExhausted);
    }
  }
  ~DepthGuard() { --*depth; }
  int32_t* depth;
};

}  // namespace

DocumentFile::DocumentFile(dataio::RandomAccessSourceRef src)
    : source(src),
      hintGate(contextOf(src.heap())),
      context_(contextOf(src.heap())),
      heap_(src.heap()),
      sections_(context_, compareEntryKey, releaseSection, sectionCanPurge, retainSection) {}

DocumentFile::~DocumentFile() { forgetLinearization(); }

void DocumentFile::openFileStructure() {
  repairFlag = repairFlag ? 1 : 0;
  forgetLinearization();
  if (document != nullptr) document->linearization.reset();
  {
    data::ByteRangeSet head(context_);
    head.insert(0, source->length() < 1024 ? source->length() : 1024);
    prefetch(head);
  }
  RandomAccessDataStream s(source);
  if (!s.findString("%PDF", 1024)) throwRuntimeError(kErrNotPDF);
  // The search stops just past the match. With "%PDF" at byte 10 the position is 14, so
  // headerOffset is 10.
  headerOffset = s.position() - 4;
  int32_t firstPageSection = 0;
  if (detectLinearization(&firstPageSection)) {
    Value* root = linearizationBody->stack.top();
    if (root == nullptr || root->type != kDictionary) bad();
    startxrefOffset = firstPageSection;
    if (document != nullptr)
      document->linearization.assign(
          DictionaryHandle(ObjectHandle(root, linearizationBody, &document->store, document)));
    return;
  }
  {
    data::ByteRangeSet whole(context_);
    whole.insert(0, source->length());
    prefetch(whole);
  }
  s.seek(source->length());
  // Searching back from the end finds the last startxref, the one of the newest update. If either
  // marker is missing, this is not an error yet: the flag makes later section loads use the repair
  // scan.
  if (!findKeywordBackward(&s, "%%EOF") || !findKeywordBackward(&s, "startxref")) {
    repairFlag = 1;
    return;
  }
  dataio::skipWhitespaceAndComments(&s);
  MemoryContext scratchArena(context_, 256, 64);
  ValueList scratch(&scratchArena, 2);
  int32_t v = Parser::parseInteger(context_, &s, &scratch);
  // Stored offsets count from the header, not from byte 0: startxref 5000 with the header at 10
  // gives 5010. The sum is taken in 64 bits so that it cannot wrap before the range check.
  int64_t a = static_cast<int64_t>(v) + headerOffset;
  if (a < 0 || a > 0x7FFFFFFF) bad();
  startxrefOffset = static_cast<int32_t>(a);
}

SectionRef DocumentFile::loadXRefSection(int32_t offset, bool repair) {
  // The offset alone is the key; repair matters only on a miss. A section already cached at this
  // offset is returned whichever way it was built.
  void* v = sections_.lookup(offset, [&](uint32_t* charge) {
    XRefSection* section;
    if (repair) {
      // The scan runs after construction, so when it throws the finished object must be deleted by
      // hand.
      RepairedXRefSection* r = heap_->create<RepairedXRefSection>(this);
      try {
        r->scan();
      } catch (...) {
        heap_->deleteObject(r);
        throw;
      }
      section = r;
    } else {
      RandomAccessDataStream s(source);
      s.seek(offset);
      dataio::skipWhitespaceAndComments(&s);
      // An 'x' starts the "xref" keyword of a classic table; anything else is read as a
      // cross-reference stream object.
      if (s.peekByte() == 'x')
        section = heap_->create<XRefTableSection>(this, offset, &s);
      else
        section = heap_->create<XRefStreamSection>(this, offset, &s);
    }
    *charge = section->cost();
    return static_cast<void*>(section);
  });
  return SectionRef(static_cast<XRefSection*>(v), heap_);
}

Document::Document(dataio::RandomAccessSourceRef src)
    : DocumentFile(src),
      store(heap_),
      objects_(context_, compareEntryKey, releaseCachedBody, bodyCanPurge, retainBody),
      objectStreams_(context_, compareEntryKey, releaseObjectStream, objectStreamCanPurge, retainObjectStream),
      changed_(heap_) {
  document = this;
  try {
    try {
      openFileStructure();
      readCatalogAndSize();
    } catch (const error& e) {
      // End markers present but the cross-reference data is damaged: open
      // through the repair scan instead, unless something was already loaded
      // from the damaged data.
      if (repairFlag != 0 || e.code != kErrBadData || objects_.entryCount() != 0) throw;
      repairFlag = 1;
      forgetLinearization();
      linearization.reset();
      // Moves the lookup key away from the damaged offset, where loadXRefSection could still find
      // the broken section in its cache instead of scanning.
      startxrefOffset = 0;
      readCatalogAndSize();
    }
  } catch (...) {
    // ~Document does not run when the constructor throws, so the raw pointers and the list's
    // counts are given up here.
    releaseAll();
    throw;
  }
}

void Document::readCatalogAndSize() {
  DictionaryHandle catalog = getCatalog();
  ObjectHandle size = Dictionary::get(getTrailer(), "Size");
  if (size.type() != kInteger) bad();
  // Created after both checks, so a failure above leaves rights_ null.
  rights_ = heap_->create<CatalogRights>(catalog, heap_);
  // Size is one more than the highest number: Size 20 gives 19, and nextObjectNumber hands out 20
  // first.
  highestObjectNumber = size.value->i - 1;
}

Document::~Document() { releaseAll(); }

void Document::releaseAll() noexcept {
  while (changed_.size() != 0) {
    ObjectBody* b = changed_[changed_.size() - 1];
    // Popped before the release, which may free the body, so the list never holds a dangling
    // pointer.
    changed_.pop();
    releaseBody(heap_, b);
  }
  heap_->deleteObject(rights_);
  rights_ = nullptr;
  if (securityHandler != nullptr) heap_->deleteObject(securityHandler);
  securityHandler = nullptr;
  securityFilter.reset();
}

int Document::initSecurityHandler(const char* handlerName, const uint8_t* password,
                                  int32_t length) {
  // A ready handler stays: a later call with another name or password returns 1 without trying it.
  if (securityHandler != nullptr && securityHandler->isReady()) return 1;
  hintEncryptionRanges();
  // The new handler is complete before the old one is touched, so an exception here changes
  // nothing.
  SecurityHandler* made = createSecurityHandler(this, handlerName, password, length);
  SecurityHandler* old = securityHandler;
  securityHandler = made;
  if (old != nullptr) heap_->deleteObject(old);
  // Bodies loaded before (the catalog at construction, objects read under a
  // handler that was not ready) hold their strings as stored.
  dropObjectsReadWithoutHandler();
  return securityHandler->isReady();
}

void Document::hintEncryptionRanges() {
  // A source that needs range requests is told about the encryption data.
  if (source->needsRangeRequests == 0) return;
  ThreadRecord* thread = context_->currentThread;
  if (thread == nullptr) throwRuntimeError(kErrEnvironment);
  // The mark must precede the call below: the range set is allocated in this arena and is given
  // back when the mark leaves scope.
  ArenaMark mark(thread->arena);
  prefetch(*getEncryptionByteRanges());
}

void Document::dropObjectsReadWithoutHandler() {
  // rights_ holds a counted handle on the catalog. While it lives, bodyCanPurge refuses the
  // catalog's body and the copy with undecrypted strings would survive the discard.
  heap_->deleteObject(rights_);
  // Cleared before getCatalog, which can throw; releaseAll would otherwise delete the same object
  // twice.
  rights_ = nullptr;
  objects_.discardUnheld();
  objectStreams_.discardUnheld();
  DictionaryHandle catalog = getCatalog();
  rights_ = heap_->create<CatalogRights>(catalog, heap_);
}

bool Document::isEncrypted() { return !Dictionary::getRaw(getTrailer(), "Encrypt").isNull(); }

// Null means the object's bytes are taken as stored, which is also how everything is read before a
// handler is ready.
StreamDecryptor* Document::makeDecryptor(int32_t number, int32_t generation, MemoryContext* arena) {
  if (securityHandler == nullptr || !securityHandler->isReady()) return nullptr;
  return securityHandler->makeDecryptor(number, generation, arena);
}

// The first recorded mode wins: a body recorded as created (1) and later modified (2) stays 1 and
// is listed once.
void Document::storeObjectValue(ObjectBody* body, int mode) {
  if (mode == 0 || body->neverRecordChanges || body->changeState != 0) return;
  // Room is made before any state changes, so a failed allocation leaves the body unmarked and its
  // count unchanged.
  changed_.reserve(changed_.size() + 1);
  body->changeState = mode;
  // This count on top of the cache's keeps refCount above 1, so bodyCanPurge answers no. A purged
  // body would be read from the file again and its changes lost.
  ++body->refCount;
  changed_.push(body);
}

void Document::clearChangedObjects() noexcept {
  // States are reset while the list's counts still keep the bodies alive; the releases below may
  // drop the last count.
  for (uint32_t i = 0; i < changed_.size(); ++i) changed_[i]->changeState = 0;
  while (changed_.size() != 0) {
    ObjectBody* b = changed_[changed_.size() - 1];
    changed_.pop();
    releaseBody(heap_, b);
  }
}

// Any entry other than kAbsent ends the walk, so a newer section hides what older ones say about
// n. With sections at 9000 and 4000 naming each other as previous, the walk reads both, finds 9000
// in visited and answers none.
XRefEntry Document::getXRefEntry(int32_t n) {
  XRefEntry none = {kAbsent, 0, 0, 0};
  SectionRef s = loadFirstXRefSection();
  HeapArray<int32_t> visited(heap_);
  for (;;) {
    XRefEntry e = s->lookup(n);
    if (e.type != kAbsent) return e;
    int32_t p = s->previousOffset();
    if (p == 0) return none;
    // A chain of Prev offsets that returns to a section already seen ends.
    visited.push(s->offset);
    // The current offset is already in the list, so a section that names itself as previous ends
    // the walk too.
    for (uint32_t i = 0; i < visited.size(); ++i)
      if (visited[i] == p) return none;
    s = loadXRefSection(p, repairFlag != 0);
  }
}

ObjectHandle Document::getTrailer() {
  SectionRef s = loadFirstXRefSection();
  ObjectBody* body = s->trailer();
  if (body == nullptr) bad();
  Value* top = body->stack.top();
  if (top == nullptr) bad();
  // The handle takes its own count on the trailer's body, which therefore outlives the section
  // reference s.
  return ObjectHandle(top, body, &store, this);
}

DictionaryHandle Document::getCatalog() {
  ObjectHandle root = Dictionary::get(getTrailer(), "Root");
  if (root.type() != kDictionary) bad();
  return DictionaryHandle(root);
}

// Stands in for a missing or free object. Being a real body it can be cached, so asking again does
// not repeat the section walk.
ObjectBody* Document::nullBody() {
  BodyGuard body(store.createBody(context_), heap_);
  Value v;
  v.type = kNull;
  v.u = 0;
  body->stack.push(v);
  return body.release();
}

ObjectBody* Document::parseIndirectObject(int32_t number, int32_t generation) {
  XRefEntry e = getXRefEntry(number);
  // For a compressed entry the offset field carries the number of the object stream that holds the
  // object, not a file position.
  if (e.type == kCompressed) return loadFromObjectStream(number, generation, e.offset);
  if (e.type != kInUse) return nullBody();
  RandomAccessDataStream s(source);
  s.seek(e.offset);
  BodyGuard body(store.createBody(context_), heap_);
  ReferenceRecord key{number, generation};
  // The Encrypt dictionary and cross-reference streams are never encrypted:
  // they are read without a decryptor (a cross-reference stream is known
  // only once read, so it is read again).
  Document* decrypting = isEncryptDictionary(number, generation) ? nullptr : this;
  Parser::parseObject(body.get(), context_, &s, decrypting, &key, 0, false, true, false);
  // A decryptor on the body means it was read with decryption. The second read goes into a new
  // body, and the guard destroys the first.
  if (body->decryptor != nullptr && isCrossReferenceStream(body.get())) {
    BodyGuard plain(store.createBody(context_), heap_);
    s.seek(e.offset);
    Parser::parseObject(plain.get(), context_, &s, nullptr, &key, 0, false, true, false);
    return plain.release();
  }
  return body.release();
}

bool Document::isEncryptDictionary(int32_t number, int32_t generation) {
  if (securityHandler == nullptr || !securityHandler->isReady()) return false;
  // The raw entry must not be followed: resolving it would load the Encrypt object, which asks
  // this question again without end.
  ObjectHandle encrypt = Dictionary::getRaw(getTrailer(), "Encrypt");
  return encrypt.type() == kReference && encrypt.value->ref->number == number &&
         encrypt.value->ref->generation == generation;
}

bool Document::isCrossReferenceStream(ObjectBody* body) {
  Value* top = body->stack.top();
  if (top == nullptr || top->type != kDictionary || !top->container->isStream()) return false;
  Value* type = Dictionary::findRaw(&store, top, "Type");
  // The length test comes first so that memcmp never reads past a shorter name, and a longer one
  // such as "XRefs" does not match.
  return type->type == kName && type->bytes->length == 4 && std::memcmp(type->bytes->bytes, "XRef", 4) == 0;
}

DecodedObjectStream* Document::decodeObjectStream(int32_t streamNumber) {
  XRefEntry se = getXRefEntry(streamNumber);
  // An object stream must lie directly in the file; one that is itself compressed is refused,
  // which also rules out nesting.
  if (se.type != kInUse) bad();
  RandomAccessDataStream raw(source);
  raw.seek(se.offset);
  BodyGuard streamBody(store.createBody(context_), heap_);
  ReferenceRecord streamKey{streamNumber, 0};
  Parser::parseObject(streamBody.get(), context_, &raw, this, &streamKey, streamNumber, false, true,
                      false);
  // A new body has count 0, so the first temporary handle to go would free it. This reference
  // keeps it at 1 or more until decoding is done, and frees it if decoding throws.
  BodyRef hold(streamBody.release(), &store);
  Value* root = hold->stack.top();
  if (root == nullptr || root->type != kDictionary || !root->container->isStream()) bad();
  ObjectHandle stream(root, hold.get(), &store, this);
  return DecodedObjectStream::decode(context_, stream);
}

ObjectBody* Document::loadFromObjectStream(int32_t number, int32_t generation, int32_t streamNumber) {
  // One decode serves every member while the cache keeps it.
  void* v = objectStreams_.lookup(streamNumber, [&](uint32_t* charge) {
    DecodedObjectStream* d = decodeObjectStream(streamNumber);
    *charge = d->cost();
    return static_cast<void*>(d);
  });
  // The lookup returns the stream with a count for the caller. Hold gives it back on every exit
  // and, declared before data, outlives the reader of the decoded bytes.
  struct Hold {
    DecodedObjectStream* d;
    ~Hold() { d->release(); }
  } hold{static_cast<DecodedObjectStream*>(v)};
  int32_t offset = hold.d->memberOffset(number);
  // Offset 0 means the stream has no member with this number; the object then reads as null.
  if (offset == 0) return nullBody();
  RandomAccessDataStream data(hold.d->data());
  data.seek(offset);
  BodyGuard body(store.createBody(context_), heap_);
  ReferenceRecord key{number, generation};
  Parser::parseObject(body.get(), context_, &data, this, &key, streamNumber, false, false, false);
  return body.release();
}

ObjectHandle Document::loadObject(int32_t number, int32_t generation) {
  context_->checkStackHeadroom();
  DepthGuard depth(&loadDepth_);
  // The key is the number without the generation, so one body serves every request for that
  // number.
  void* v = objects_.lookup(number, [&](uint32_t* charge) {
    ObjectBody* b = parseIndirectObject(number, generation);
    b->refCount = 1;  // the cache's count
    *charge = bodyCost(b);
    return static_cast<void*>(b);
  });
  ObjectBody* body = static_cast<ObjectBody*>(v);
  // Gives back the lookup's count. The returned handle is built first and has its own, so the body
  // cannot vanish in between, even if the cache drops it.
  struct Drop {
    Heap* heap;
    ObjectBody* body;
    ~Drop() { releaseBody(heap, body); }
  } drop{heap_, body};
  // With {12, 0} cached, a request for {12, 1} finds that body and must answer null rather than
  // the wrong object.
  if (generation != body->generation) return ObjectHandle(store.sharedNull(), nullptr, &store, this);
  Value* top = body->stack.top();
  if (top == nullptr) bad();
  return ObjectHandle(top, body, &store, this);
}

ReferenceRecord Document::nextObjectNumber() {
  context_->checkStackHeadroom();
  int32_t number = ++highestObjectNumber;
  void* v = objects_.lookup(number, [&](uint32_t* charge) {
    BodyGuard body(store.createBody(context_), heap_);
    Value root;
    root.type = kDictionary;
    root.container = newContainer(&body->arena, this);
    body->stack.push(root);
    body->number = number;
    body->generation = 0;
    body->decryptor = makeDecryptor(number, 0, &body->arena);
    // The cache's count. The lookup adds one for this call and the changed list another, making 3;
    // the release at the end leaves 2.
    body->refCount = 1;
    *charge = bodyCost(body.get());
    return static_cast<void*>(body.release());
  });
  ObjectBody* body = static_cast<ObjectBody*>(v);
  storeObjectValue(body, 1);
  releaseBody(heap_, body);
  return ReferenceRecord{number, 0};
}

ReferenceRecord Document::createStream() {
  context_->checkStackHeadroom();
  ReferenceRecord ref = nextObjectNumber();
  // Finds the dictionary just cached under the new number; the lines below turn that same
  // container into a stream.
  ObjectHandle h = resolveReference(ref.number, ref.generation);
  if (h.type() != kDictionary) bad();
  ContainerRecord* c = h.value->container;
  c->identityPosition = ++containerCounter;
  c->identityTag = -1;
  // Made in the body's arena, so the data source lives exactly as long as the object.
  c->inMemoryData = h.body->arena.create<dataio::StreamDataSource>(heap_);
  c->streamDataOffset = 0;
  Dictionary::setInteger(h, "Length", 0);
  // Leaves a body already recorded by nextObjectNumber at mode 1, so the stream still counts as
  // created.
  storeObjectValue(h.body, 2);
  return ref;
}

DocumentCacheSet* DocumentCacheSet::create(dataio::RandomAccessSourceRef source) {
  Heap* heap = source.heap();
  // Raw memory without a constructor call: both fields must be set by hand before the set is
  // returned.
  DocumentCacheSet* set = static_cast<DocumentCacheSet*>(heap->allocate(sizeof(DocumentCacheSet)));
  set->heap = heap;
  try {
    set->document = heap->create<Document>(source);
  } catch (...) {
    heap->free(set);
    throw;
  }
  return set;
}

void DocumentCacheSet::destroy(Heap* heap, DocumentCacheSet* set) {
  if (set == nullptr) return;
  heap->deleteObject(set->document);
  heap->free(set);
}

}  // namespace pdf
}  // namespace lumora
