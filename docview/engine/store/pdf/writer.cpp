#include "engine/store/pdf/writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/runtime/checked_size.h"
#include "engine/runtime/error.h"
#include "engine/store/dataio/file_source.h"
#include "engine/store/dataio/filter.h"
#include "engine/store/pdf/access.h"
#include "engine/store/pdf/body_guard.h"
#include "engine/store/pdf/stream.h"
#include "engine/store/security/md5.h"

namespace lumora {
namespace pdf {

namespace {

[[noreturn]] void bad() { throwRuntimeError(kErrBadData); }

typedef Writer::XRefRecord XRefRecord;

void put(OutputStream* sink, const char* text) { sink->write(text); }

bool keyIs(const Value* k, const char* key) {
  size_t n = std::strlen(key);
  return k->type == kName && static_cast<size_t>(k->bytes->length) == n &&
         std::memcmp(k->bytes->bytes, key, n) == 0;
}

// Records sorted by object number; a number already present is kept.
class RecordList {
 public:
  explicit RecordList(Heap* heap) : items_(heap) {}
  void insert(const XRefRecord& r) {
    uint32_t lo = 0, hi = items_.size();
    while (lo < hi) {
      uint32_t mid = lo + (hi - lo) / 2;
      if (items_[mid].number < r.number)
        lo = mid + 1;
      else
        hi = mid;
    }
    if (lo < items_.size() && items_[lo].number == r.number) return;
    items_.push(r);
    for (uint32_t i = items_.size() - 1; i > lo; --i) items_[i] = items_[i - 1];
    items_[lo] = r;
  }
  bool contains(int32_t number) const {
    uint32_t lo = 0, hi = items_.size();
    while (lo < hi) {
      uint32_t mid = lo + (hi - lo) / 2;
      if (items_[mid].number < number)
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo < items_.size() && items_[lo].number == number;
  }
  uint32_t size() const { return items_.size(); }
  XRefRecord& operator[](uint32_t i) { return items_[i]; }
  // Length of the run of consecutive numbers starting at record i.
  uint32_t runLength(uint32_t i) const {
    uint32_t n = 1;
    while (i + n < items_.size() && items_[i + n].number == items_[i + n - 1].number + 1) ++n;
    return n;
  }

 private:
  HeapArray<XRefRecord> items_;
};

// Bytes collected in an arena, doubling from 512.
class ByteCollector {
 public:
  explicit ByteCollector(MemoryContext* arena) : arena_(arena) {}
  void append(const uint8_t* p, uint32_t n) {
    if (n == 0) return;
    uint32_t need = size_ + n;
    if (need < size_ || need > 0x7FFFFFFFu) throwRuntimeError(kErrOverflow);
    if (need > capacity_) {
      uint32_t cap = capacity_ == 0 ? 512 : capacity_;
      while (cap < need) {
        if (cap > 0x3FFFFFFFu) throwRuntimeError(kErrOverflow);
        cap *= 2;
      }
      uint8_t* fresh = static_cast<uint8_t*>(arena_->allocate(cap));
      if (size_) std::memcpy(fresh, data_, size_);
      data_ = fresh;
      capacity_ = cap;
    }
    std::memcpy(data_ + size_, p, n);
    size_ = need;
  }
  void drain(dataio::BlockSource* source) {
    for (;;) {
      dataio::BlockRef b = source->getNextBlock();
      if (b->length == 0) return;
      append(b->data, b->length);
    }
  }
  const uint8_t* data() const { return data_; }
  uint32_t size() const { return size_; }

 private:
  MemoryContext* arena_;
  uint8_t* data_ = nullptr;
  uint32_t size_ = 0;
  uint32_t capacity_ = 0;
};

// A dictionary written with some entries replaced or left out: each
// override applies to the first pair of its key (later duplicates are
// dropped) and, when it carries a value, is appended if the key is absent.
struct Override {
  const char* key;
  const Value* value;  // null: the entry is left out
  bool done;
};

void writeDictionary(const Value* dict, OutputStream* sink, Override* overrides, uint32_t n) {
  put(sink, "<<");
  ValueList& e = dict->container->elements;
  uint32_t count = e.size();
  for (uint32_t i = 0; i < count; i += 2) {
    Value* k = e.at(i);
    Override* o = nullptr;
    for (uint32_t j = 0; j < n && o == nullptr; ++j)
      if (keyIs(k, overrides[j].key)) o = &overrides[j];
    if (o == nullptr) {
      Value::serialize(k, nullptr, sink);
      if (i + 1 < count) Value::serialize(e.at(i + 1), nullptr, sink);
      continue;
    }
    if (o->done || o->value == nullptr) {
      o->done = true;
      continue;
    }
    o->done = true;
    Value::serialize(k, nullptr, sink);
    Value::serialize(o->value, nullptr, sink);
  }
  for (uint32_t j = 0; j < n; ++j) {
    if (overrides[j].done || overrides[j].value == nullptr) continue;
    put(sink, "/");
    put(sink, overrides[j].key);
    Value::serialize(overrides[j].value, nullptr, sink);
  }
  put(sink, ">>");
}

// The identifier a save gives the file: the old first element and a fresh
// second one.
struct FileId {
  bool present = false;
  const ByteRecord* first = nullptr;
  uint8_t second[16];
};

FileId computeFileId(Document* doc, const char* path, int32_t position) {
  FileId id;
  ObjectHandle trailer = doc->getTrailer();
  Optional<ArrayHandle> old = Dictionary::getOptionalArray(trailer, "ID");
  if (!old.engaged()) return id;
  StringHandle first = Array::getString(*old, 0);
  id.first = first.bytes();
  crypto::Md5 md5;
  md5.init();
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  uint32_t t[2] = {static_cast<uint32_t>(tv.tv_sec), static_cast<uint32_t>(tv.tv_usec)};
  uint8_t tb[8];
  std::memcpy(tb, t, 8);  // machine byte order
  md5.update(tb, 8);
  md5.update(reinterpret_cast<const uint8_t*>(path), std::strlen(path));
  uint8_t pb[4];
  std::memcpy(pb, &position, 4);
  md5.update(pb, 4);
  Optional<DictionaryHandle> info = Dictionary::getOptionalDictionary(trailer, "Info");
  if (info.engaged()) {
    ValueList& e = info->container()->elements;
    for (uint32_t i = 0; i < e.size(); i += 2) {
      if (e.at(i)->type != kName) bad();
      if (i + 1 >= e.size()) break;
      Value* v = e.at(i + 1);
      if (v->type == kString || v->type == kName)
        md5.update(v->bytes->bytes, static_cast<size_t>(v->bytes->length));
    }
  }
  md5.final();
  std::memcpy(id.second, md5.digest, 16);
  md5.clear();
  id.present = true;
  return id;
}

ByteRecord* hexString(MemoryContext* arena, const uint8_t* bytes, int32_t length) {
  ByteRecord* r = ByteRecord::allocate(arena, static_cast<uint32_t>(length));
  if (length) std::memcpy(r->bytes, bytes, static_cast<size_t>(length));
  r->length = length;
  r->hexFlag = 1;
  return r;
}

// The ID array value of id in arena.
Value idArray(MemoryContext* arena, Document* doc, const FileId& id) {
  Value a;
  a.type = kArray;
  a.container = newContainer(arena, doc);
  Value s;
  s.type = kString;
  s.bytes = hexString(arena, id.first->bytes, id.first->length);
  a.container->elements.push(s);
  s.bytes = hexString(arena, id.second, 16);
  a.container->elements.push(s);
  return a;
}

// Replaces the raw entry of key in dict by v (appending when absent) and
// records dict's body as modified.
void setRawEntry(const ObjectHandle& dict, const char* key, const Value& v) {
  Value* raw = Dictionary::findRaw(dict.store, dict.value, key);
  if (raw != dict.store->sharedNull()) {
    *raw = v;
  } else {
    Value k;
    k.type = kName;
    int32_t n = static_cast<int32_t>(std::strlen(key));
    k.bytes = ByteRecord::allocate(&dict.body->arena, static_cast<uint32_t>(n));
    std::memcpy(k.bytes->bytes, key, static_cast<size_t>(n));
    k.bytes->length = n;
    dict.value->container->elements.push(k);
    dict.value->container->elements.push(v);
  }
  if (dict.document != nullptr) dict.document->storeObjectValue(dict.body, 2);
}

void applyFileId(Document* doc, const ObjectHandle& target, const FileId& id) {
  if (!id.present) return;
  if (target.body == nullptr) bad();
  setRawEntry(target, "ID", idArray(&target.body->arena, doc, id));
}

// The temporary file a save writes, renamed over the target on success
// and removed otherwise.
class TempFile {
 public:
  TempFile(Heap* heap, const char* target) : name_(heap) {
    static const char kSuffix[] = ".saveXXXXXX";
    size_t n = std::strlen(target);
    uint32_t total = checkedAddSize(static_cast<uint32_t>(n), sizeof kSuffix).value;
    name_.resize(total);
    std::memcpy(&name_[0], target, n);
    std::memcpy(&name_[static_cast<uint32_t>(n)], kSuffix, sizeof kSuffix);
    int fd = ::mkstemp(&name_[0]);
    if (fd < 0) throwRuntimeError(kErrEnvironment);
    // The saved file keeps the permissions of the one it replaces.
    // (The 64-bit call: a 32-bit stat fails on large inode numbers.)
    struct stat64 st;
    mode_t mode = ::stat64(target, &st) == 0 ? (st.st_mode & 07777) : 0644;
    if (::fchmod(fd, mode) != 0 || (file_ = ::fdopen(fd, "wb")) == nullptr) {
      ::close(fd);
      ::unlink(&name_[0]);
      throwRuntimeError(kErrEnvironment);
    }
    created_ = true;
  }
  ~TempFile() {
    if (file_ != nullptr) std::fclose(file_);
    if (created_) ::unlink(&name_[0]);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // Hands the open file to its new owner.
  FILE* release() {
    FILE* f = file_;
    file_ = nullptr;
    return f;
  }
  void renameTo(const char* target) {
    if (::rename(&name_[0], target) != 0) throwRuntimeError(kErrEnvironment);
    created_ = false;
  }

 private:
  HeapArray<char> name_;
  FILE* file_ = nullptr;
  bool created_ = false;
};

// The document's bytes, which the update's offsets describe.
void copyDocumentBytes(Document* doc, FILE* out) {
  dataio::RandomAccessSource* src = doc->source.get();
  int32_t length = src->length();
  int32_t at = 0;
  while (at < length) {
    dataio::BlockRef b = src->getBlockAt(at);
    if (b->length == 0) bad();
    uint32_t n = b->length;
    if (n > static_cast<uint32_t>(length - at)) n = static_cast<uint32_t>(length - at);
    if (std::fwrite(b->data, 1, n, out) != n) throwRuntimeError(kErrEnvironment);
    at += static_cast<int32_t>(n);
  }
}

// The writer does not encrypt what it writes: an encrypted document would
// get changed objects in the clear.
bool isEncrypted(Document* doc) { return doc->isEncrypted(); }

int32_t relative(Document* doc, int32_t absolute) {
  int64_t r = static_cast<int64_t>(absolute) - doc->headerOffset;
  if (r < 0) bad();
  return static_cast<int32_t>(r);
}

// Every object of a repaired document: the update's records, the scanned
// in-use objects and free entries linked in a list from object 0.
void completeRecords(Document* doc, RecordList* records, int32_t end) {
  for (int32_t n = 1; n < end; ++n) {
    if (records->contains(n)) continue;
    XRefEntry e = doc->getXRefEntry(n);
    int64_t off = static_cast<int64_t>(e.offset) - doc->headerOffset;
    if (e.type == kInUse && off >= 0)
      records->insert(XRefRecord{n, 1, e.generation, static_cast<int32_t>(off), 0});
    else
      records->insert(XRefRecord{n, 0, 0, 0, 0});
  }
  records->insert(XRefRecord{0, 0, 65535, 0, 0});
  XRefRecord* lastFree = nullptr;
  for (uint32_t i = 0; i < records->size(); ++i) {
    XRefRecord& r = (*records)[i];
    if (r.inUse) continue;
    if (lastFree != nullptr) lastFree->offset = r.number;
    r.offset = 0;
    lastFree = &r;
  }
}

void writeTable(OutputStream* sink, RecordList& records) {
  put(sink, "xref\n");
  for (uint32_t i = 0; i < records.size();) {
    uint32_t run = records.runLength(i);
    Writer::writeInteger(nullptr, sink, records[i].number);
    OutputStream::writeSpace(sink);
    Writer::writeInteger(nullptr, sink, static_cast<int32_t>(run));
    put(sink, "\n");
    for (uint32_t k = 0; k < run; ++k, ++i) {
      const XRefRecord& r = records[i];
      char line[32];
      int n = std::snprintf(line, sizeof line, "%010d %05d %c\r\n", static_cast<int>(r.offset),
                            static_cast<int>(r.generation), r.inUse ? 'n' : 'f');
      if (n < 0 || n > 31) bad();
      sink->write(reinterpret_cast<const uint8_t*>(line), static_cast<uint32_t>(n));
    }
  }
}

// Everything a save decides before writing its section.
struct Plan {
  Document* doc;
  const char* path;
  bool full;       // repaired: every object, no Prev
  int32_t size;    // the new Size
  int32_t prev;    // Prev, relative to the header
};

Value integerValue(int32_t v) {
  Value x;
  x.type = kInteger;
  x.i = v;
  return x;
}

void writeClassicTail(const Plan& plan, OutputStream* sink, RecordList& records, FileId* id) {
  int32_t x = sink->position();
  writeTable(sink, records);
  put(sink, "trailer\n");
  ObjectHandle trailer = plan.doc->getTrailer();
  if (trailer.type() != kDictionary) bad();
  *id = computeFileId(plan.doc, plan.path, sink->position());
  MemoryContext scratch(plan.doc->context(), 1024, 256);
  Value size = integerValue(plan.size);
  Value prev = integerValue(plan.prev);
  Value ids;
  if (id->present) ids = idArray(&scratch, plan.doc, *id);
  Override o[] = {{"Size", &size, false},
                  {"Prev", plan.full ? nullptr : &prev, false},
                  {"XRefStm", nullptr, false},
                  {"ID", id->present ? &ids : nullptr, false}};
  // Without a new identifier the old ID entry is written as it stands.
  writeDictionary(trailer.value, sink, o, id->present ? 4 : 3);
  put(sink, "\nstartxref\n");
  Writer::writeInteger(nullptr, sink, relative(plan.doc, x));
  put(sink, "\n%%EOF\n");
}

// The trailer in memory takes the values written.
void commitClassicTrailer(const Plan& plan, const FileId& id) {
  ObjectHandle trailer = plan.doc->getTrailer();
  setRawEntry(trailer, "Size", integerValue(plan.size));
  if (plan.full)
    Dictionary::remove(trailer, "Prev");
  else
    setTrailerPrev(trailer, plan.prev);
  Dictionary::remove(trailer, "XRefStm");
  applyFileId(plan.doc, trailer, id);
}

// Entry data of a cross-reference stream: type, 4-byte offset and 2-byte
// generation per record, big-endian.
ByteCollector* entryData(MemoryContext* arena, RecordList& records) {
  uint32_t bytes = checkedMulSize(records.size(), 7u).value;
  ByteCollector* out = arena->create<ByteCollector>(arena);
  uint8_t e[7];
  for (uint32_t i = 0; i < records.size(); ++i) {
    const XRefRecord& r = records[i];
    uint32_t off = static_cast<uint32_t>(r.offset);
    e[0] = r.inUse ? 1 : 0;
    e[1] = static_cast<uint8_t>(off >> 24);
    e[2] = static_cast<uint8_t>(off >> 16);
    e[3] = static_cast<uint8_t>(off >> 8);
    e[4] = static_cast<uint8_t>(off);
    e[5] = static_cast<uint8_t>(r.generation >> 8);
    e[6] = static_cast<uint8_t>(r.generation);
    out->append(e, 7);
  }
  if (out->size() != bytes) bad();
  return out;
}

// Fills the dictionary and data of a cross-reference stream object h
// (made by Document::createStream or a scratch body of the same shape).
void fillXRefStream(const Plan& plan, const ObjectHandle& h, RecordList& records,
                    const FileId& id, const ByteCollector& data) {
  ObjectHandle trailer = plan.doc->getTrailer();
  Dictionary::setName(h, "Type", "XRef");
  Dictionary::setInteger(h, "Size", plan.size);
  if (!plan.full) setTrailerPrev(h, plan.prev);
  ObjectHandle root = Dictionary::getRaw(trailer, "Root");
  if (root.type() != kReference) bad();
  Dictionary::setReference(h, "Root", root.value->ref->number, root.value->ref->generation);
  ObjectHandle info = Dictionary::getRaw(trailer, "Info");
  if (!info.isNull()) {
    if (info.type() != kReference) bad();
    Dictionary::setReference(h, "Info", info.value->ref->number, info.value->ref->generation);
  }
  applyFileId(plan.doc, h, id);
  ArrayHandle w = Dictionary::setArray(h, "W");
  Array::setInteger(w, 0, 1);
  Array::setInteger(w, 1, 4);
  Array::setInteger(w, 2, 2);
  ArrayHandle index = Dictionary::setArray(h, "Index");
  for (uint32_t i = 0; i < records.size();) {
    uint32_t run = records.runLength(i);
    Array::setInteger(index, Array::count(index), records[i].number);
    Array::setInteger(index, Array::count(index), static_cast<int32_t>(run));
    i += run;
  }
  ContainerRecord* c = h.value->container;
  static_cast<dataio::StreamDataSource*>(c->inMemoryData)->append(data.data(), data.size());
  Dictionary::setInteger(h, "Length", static_cast<int32_t>(data.size()));
  Dictionary::setName(h, "Filter", "FlateDecode");
}

// A body not in the object cache holding an empty in-memory stream object
// {number, 0}, not yet counted; it records no changes.
ObjectBody* scratchStreamBody(Document* doc, int32_t number) {
  BodyGuard body(doc->store.createBody(doc->context()), doc->heap());
  body->neverRecordChanges = 1;
  body->number = number;
  body->generation = 0;
  Value root;
  root.type = kDictionary;
  root.container = newContainer(&body->arena, doc);
  root.container->identityTag = -1;
  root.container->streamDataOffset = 0;
  root.container->inMemoryData = body->arena.create<dataio::StreamDataSource>(doc->heap());
  body->stack.push(root);
  return body.release();
}

// Writes the cross-reference stream and the end lines; returns the data
// so that the object can be made for real once the save succeeded.
const ByteCollector* writeStreamTail(const Plan& plan, OutputStream* sink, RecordList& records,
                                     FileId* id, MemoryContext* arena) {
  int32_t x = sink->position();
  int32_t number = plan.size - 1;
  BodyRef body(scratchStreamBody(plan.doc, number), &plan.doc->store);
  ObjectHandle h(body->stack.top(), body.get(), &plan.doc->store, plan.doc);
  Dictionary::setInteger(h, "Length", 0);  // first, as in a stream made by the document
  *id = computeFileId(plan.doc, plan.path, sink->position());
  records.insert(XRefRecord{number, 1, 0, relative(plan.doc, x), 0});
  const ByteCollector* data = entryData(arena, records);
  fillXRefStream(plan, h, records, *id, *data);
  Writer::writeObject(body.get(), sink, plan.doc);
  put(sink, "startxref\n");
  Writer::writeInteger(nullptr, sink, relative(plan.doc, x));
  put(sink, "\n%%EOF\n");
  return data;
}

void commitXRefStream(const Plan& plan, RecordList& records, const FileId& id,
                      const ByteCollector& data) {
  ReferenceRecord ref = plan.doc->createStream();
  ObjectHandle h = plan.doc->resolveReference(ref.number, ref.generation);
  if (h.type() != kDictionary || ref.number != plan.size - 1) bad();
  fillXRefStream(plan, h, records, id, data);
}

// The stream's bytes as they go to the file: in-file data copied as it
// stands, in-memory data encoded with the stream's filter.
void collectStreamData(const ObjectHandle& h, Document* doc, int32_t stored, ByteCollector* out) {
  ContainerRecord* c = h.value->container;
  if (c->inMemoryData == nullptr) {
    if (stored < 0) bad();
    int64_t end = static_cast<int64_t>(c->streamDataOffset) + stored;
    if (end > doc->source->length()) bad();
    int32_t at = c->streamDataOffset;
    while (at < end) {
      dataio::BlockRef b = doc->source->getBlockAt(at);
      if (b->length == 0) bad();
      uint32_t n = b->length;
      if (n > static_cast<uint32_t>(end - at)) n = static_cast<uint32_t>(end - at);
      out->append(b->data, n);
      at += static_cast<int32_t>(n);
    }
    return;
  }
  ObjectHandle filter = Dictionary::getWithAbbreviation(h, kAbbrevFilter, false);
  ObjectHandle parms = Dictionary::getWithAbbreviation(h, kAbbrevDecodeParms, false);
  if (filter.type() == kArray) {
    uint32_t n = Array::count(filter);
    if (n >= 2) throwRuntimeError(kErrUnsupported);
    if (n == 1) {
      filter = Array::get(filter, 0);
      if (filter.type() != kName) bad();
      if (parms.type() == kArray) parms = Array::count(parms) ? Array::get(parms, 0) : ObjectHandle();
    } else {
      filter = ObjectHandle();
    }
  }
  dataio::BlockSourceRef head = Stream::openDecodedFromMemory(h);
  if (filter.type() == kName) {
    const ByteRecord* name = filter.value->bytes;
    if (!dataio::FilterRegistry::isKnownFilter(name->bytes, name->length, false))
      throwRuntimeError(kErrUnsupported);
    dataio::FilterRegistry::create(&head, name->bytes, name->length, parms, false, nullptr, true);
  } else if (!filter.isNull()) {
    bad();
  }
  out->drain(head.get());
}

}  // namespace

void setTrailerPrev(const ObjectHandle& dict, int32_t offset) {
  if (dict.type() != kDictionary || dict.body == nullptr) bad();
  Value* raw = Dictionary::findRaw(dict.store, dict.value, "Prev");
  if (raw != dict.store->sharedNull() && raw->type == kClampedInteger) {
    raw->clamped[0] = offset;
    raw->clamped[1] = offset;
  } else if (raw != dict.store->sharedNull() && raw->type != kInteger) {
    bad();
  } else {
    Value v;
    v.type = kClampedInteger;
    v.clamped = static_cast<int32_t*>(dict.body->arena.allocate(2 * sizeof(int32_t)));
    v.clamped[0] = offset;
    v.clamped[1] = offset;
    setRawEntry(dict, "Prev", v);
    return;
  }
  if (dict.document != nullptr) dict.document->storeObjectValue(dict.body, 2);
}

void Writer::writeObject(ObjectBody* body, OutputStream* sink, Document* doc) {
  Value* root = body->stack.top();
  if (root == nullptr) bad();
  writeInteger(nullptr, sink, body->number);
  OutputStream::writeSpace(sink);
  writeInteger(nullptr, sink, body->generation);
  put(sink, " obj\n");
  if (root->type != kDictionary || !root->container->isStream()) {
    Value::serialize(root, nullptr, sink);
    put(sink, "\nendobj\n");
    return;
  }
  ObjectHandle h(root, body, &doc->store, doc);
  ObjectHandle length = Dictionary::get(h, "Length");
  if (length.type() != kInteger || length.value->i == -1) bad();
  MemoryContext scratch(doc->context(), 4096, 1024);
  ByteCollector data(&scratch);
  collectStreamData(h, doc, length.value->i, &data);
  // The written Length counts the bytes written; the object in memory
  // keeps describing its own data.
  Value written = integerValue(static_cast<int32_t>(data.size()));
  Override o[] = {{"Length", &written, false}};
  writeDictionary(root, sink, o, 1);
  put(sink, "\nstream\n");
  sink->write(data.data(), data.size());
  put(sink, "\nendstream\nendobj\n");
}

void Writer::updateFileId(Document* document, const ObjectHandle& target, const char* path,
                          int32_t position) {
  applyFileId(document, target, computeFileId(document, path, position));
}

int Writer::saveIncremental(Document* doc, const char* path, Form form) {
  if (doc->changedObjectCount() == 0) return 1;
  if (path == nullptr || *path == 0) throwRuntimeError(kErrEnvironment);
  if (isEncrypted(doc)) throwRuntimeError(kErrUnsupported);

  Plan plan;
  plan.doc = doc;
  plan.path = path;
  plan.full = doc->repairFlag != 0;
  plan.prev = plan.full ? 0 : relative(doc, doc->startxrefOffset);
  SectionRef newest = doc->loadFirstXRefSection();
  bool stream = !plan.full && (form == kXRefStream || newest->isStream() == 1);

  MemoryContext arena(doc->context(), 8192, 1024);
  TempFile temp(doc->heap(), path);
  FILE* raw = temp.release();
  FileOutputStream sink(raw, &arena, 4096);
  copyDocumentBytes(doc, raw);
  if (std::fseek(raw, 0, SEEK_END) != 0) throwRuntimeError(kErrEnvironment);

  RecordList records(doc->heap());
  int32_t highest = doc->highestObjectNumber;
  for (uint32_t i = 0; i < doc->changedObjectCount(); ++i) {
    ObjectBody* body = doc->changedObject(i);
    // A classic trailer is no indirect object: its edits go out with the
    // trailer written below.
    if (body->number <= 0) continue;
    records.insert(
        XRefRecord{body->number, 1, body->generation, relative(doc, sink.position()), 0});
    writeObject(body, &sink, doc);
    if (body->number > highest) highest = body->number;
  }
  if (plan.full) {
    int32_t end = highest + 1;
    SectionRef s = doc->loadFirstXRefSection();
    uint32_t scanned = static_cast<RepairedXRefSection*>(s.get())->entryCount();
    if (scanned > static_cast<uint32_t>(end)) end = static_cast<int32_t>(scanned);
    completeRecords(doc, &records, end);
    highest = end - 1;
  }
  FileId id;
  const ByteCollector* data = nullptr;
  if (stream) {
    plan.size = checkedAddInt32(highest, 2).asSigned();
    data = writeStreamTail(plan, &sink, records, &id, &arena);
  } else {
    plan.size = checkedAddInt32(highest, 1).asSigned();
    writeClassicTail(plan, &sink, records, &id);
  }
  sink.close();
  temp.renameTo(path);

  // Saved: the document in memory takes the state of the saved file.
  if (stream)
    commitXRefStream(plan, records, id, *data);
  else
    commitClassicTrailer(plan, id);
  if (doc->highestObjectNumber < plan.size - 1) doc->highestObjectNumber = plan.size - 1;
  doc->clearChangedObjects();
  // The document's source now lies under the old name; read on from the
  // saved file, whose bytes begin with the old ones.
  Heap* heap = doc->heap();
  doc->source = dataio::RandomAccessSourceRef(heap->create<dataio::FileSource>(heap, path), heap);
  return 2;
}

}  // namespace pdf
}  // namespace lumora
