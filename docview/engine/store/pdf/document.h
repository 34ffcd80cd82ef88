// An open PDF file: the source of its bytes, its cross-reference data, the
// object cache that turns {number, generation} into loaded object bodies,
// and the list of objects changed since the last save. Used only by the
// thread holding the engine mutex.
#pragma once

#include "engine/runtime/app_context.h"
#include "engine/runtime/thread.h"
#include "engine/store/dataio/byte_range_set.h"
#include "engine/store/dataio/source.h"
#include "engine/store/pdf/handle.h"
#include "engine/store/pdf/heap_array.h"
#include "engine/store/pdf/hint_tables.h"
#include "engine/store/pdf/security_hook.h"
#include "engine/store/pdf/xref.h"

namespace lumora {
namespace pdf {

class DecodedObjectStream;

// File-structure half of the document: header, startxref and the cache of
// cross-reference sections by absolute offset.
class DocumentFile {
 public:
  // Keeps the source counted; its heap must belong to an engine context.
  explicit DocumentFile(dataio::RandomAccessSourceRef source);
  virtual ~DocumentFile();
  DocumentFile(const DocumentFile&) = delete;
  DocumentFile& operator=(const DocumentFile&) = delete;

  // Finds the header and the newest section, or sets repairFlag. Runtime
  // error 7 without "%PDF" in the first 1024 bytes, 2 for a bad startxref.
  void openFileStructure();
  void rescanFileStructure() { openFileStructure(); }
  // Counted section at an absolute offset, built and cached on a miss.
  SectionRef loadXRefSection(int32_t offset, bool repair);
  SectionRef loadFirstXRefSection() { return loadXRefSection(startxrefOffset, repairFlag != 0); }

  AppContext* context() const { return context_; }
  Heap* heap() const { return heap_; }

  // Whether the file starts with a linearization dictionary that describes
  // it (only tested for sources with needsRangeRequests set). On 1 keeps the
  // dictionary's body and sets *offset to the first-page cross-reference
  // section. Damage means 0; errors other than runtime error 2 propagate.
  int detectLinearization(int32_t* offset);
  // Hands ranges to the source when it needs range requests.
  void prefetch(const data::ByteRangeSet& ranges);
  // Drops the linearization body and the hint tables.
  void forgetLinearization() noexcept;

  Document* document = nullptr;
  dataio::RandomAccessSourceRef source;
  int32_t startxrefOffset = 0;
  int32_t headerOffset = 0;
  // Linearization state of the current open (see linearization.cpp).
  ObjectBody* linearizationBody = nullptr;
  HintTables* hintTables = nullptr;
  int32_t hintState = 0;  // 0 not tried, 1 read, -1 unavailable
  BusyGate hintGate;      // hintBusy: one reader of the hint tables at a time
  uint8_t mainXRefIsStream = 0;
  uint8_t repairFlag = 0;

 protected:
  AppContext* context_;
  Heap* heap_;
  CacheRecord sections_;
};

// Rights table over the catalog; built at open, queried by the forms layer.
class CatalogRights {
 public:
  CatalogRights(const ObjectHandle& catalog, Heap* heap) : catalog_(catalog), heap_(heap) {}
  ~CatalogRights() { heap_->free(table_); }

 private:
  ObjectHandle catalog_;
  Heap* heap_;
  uint8_t* table_ = nullptr;
};

class Document : public DocumentFile {
 public:
  // Opens the file structure, builds the rights object from the catalog and
  // reads the trailer's Size. Errors propagate with nothing left behind.
  explicit Document(dataio::RandomAccessSourceRef source);
  ~Document() override;

  // Handle to the root value of object {number, generation}, counted; the
  // shared null for free, absent or generation-mismatched objects.
  ObjectHandle loadObject(int32_t number, int32_t generation);
  ObjectHandle resolveReference(int32_t number, int32_t generation) {
    return loadObject(number, generation);
  }
  // Entry for n, newest section first, following Prev (cycles end).
  XRefEntry getXRefEntry(int32_t n);
  ObjectHandle getTrailer();
  // The trailer's Root; runtime error 2 unless it is a dictionary.
  DictionaryHandle getCatalog();
  // A new empty dictionary object {number, 0}, recorded as created.
  ReferenceRecord nextObjectNumber();
  // A new object holding an empty in-memory stream (Length 0).
  ReferenceRecord createStream();

  // Records body as changed (mode 1 created, 2 modified) once.
  void storeObjectValue(ObjectBody* body, int mode);
  StreamDecryptor* makeDecryptor(int32_t number, int32_t generation, MemoryContext* arena);
  uint32_t changedObjectCount() const { return changed_.size(); }
  // Body i of the changed-object list (in the order first changed).
  ObjectBody* changedObject(uint32_t i) const { return changed_[i]; }
  // After a save: every listed body's change state back to 0, the list
  // emptied (the bodies stay in the object cache).
  void clearChangedObjects() noexcept;

  // Installs the security handler for handlerName ("Standard") and the
  // password (length bytes, may be null) unless the installed one is
  // ready, and returns the installed handler's readiness (0: a wrong
  // password or an unusable handler). Objects cached under the previous
  // handler are dropped so that they are read again with the new one.
  // Errors of the Encrypt dictionary (runtime error 2, 5) propagate and
  // leave the installed handler as it was.
  int initSecurityHandler(const char* handlerName, const uint8_t* password, int32_t length);
  // The installed handler, or null before initSecurityHandler.
  SecurityHandler* installedSecurityHandler() const { return securityHandler; }
  // Whether the trailer names an Encrypt dictionary (with or without an
  // installed handler).
  bool isEncrypted();

  // Byte ranges (linearization.cpp). Every set is made in the thread arena
  // of the current thread record and lives until that arena is released to
  // a mark taken before the call. A file that is not linearized answers
  // with the whole file.
  //
  // Linearization dictionary, hint streams, the main cross-reference
  // section and the file's end. Runtime error 6 when H overflows.
  data::ByteRangeSet* getStructureByteRanges();
  // The objects of page (its own and shared ones) and the cross-reference
  // blocks that locate them; the whole file when the hint tables are
  // unusable. Runtime error 2 for a page outside [0, N) or a damaged
  // linearization dictionary.
  data::ByteRangeSet* getPageByteRanges(int32_t page);
  // The first page without the primary hint stream; empty without "E".
  data::ByteRangeSet* getFirstPageByteRanges();
  // Everything before the primary hint stream (the first-page trailer and
  // the objects it names), or the whole file.
  data::ByteRangeSet* getEncryptionByteRanges();
  // {number, 0} of page's page object; {-1, 0} without hint tables.
  ReferenceRecord getPageObjectNumber(int32_t page);
  // Reads the hint tables once; false (for good) when they are damaged.
  bool hasHintTables();
  // Reads the hint tables unless present; one thread at a time (others wait
  // with the engine mutex given up). Runtime error 2 on damage.
  void readHintTables();

  // Engaged while the file is read as linearized.
  Optional<DictionaryHandle> linearization;

  ObjectStore store;
  int32_t highestObjectNumber = 0;
  int32_t containerCounter = 0;
  // The Encrypt dictionary's Filter name, recorded by handler selection.
  Optional<NameHandle> securityFilter;
  // Set by handler selection when the installed kind of handler applies
  // (no Encrypt dictionary, or the standard handler).
  uint8_t securityEstablished = 0;
  SecurityHandler* securityHandler = nullptr;

 private:
  ObjectBody* parseIndirectObject(int32_t number, int32_t generation);
  // Whether the trailer's Encrypt entry refers to this object (only asked
  // while a ready handler would decrypt it).
  bool isEncryptDictionary(int32_t number, int32_t generation);
  // Whether a loaded body is a stream of Type XRef.
  bool isCrossReferenceStream(ObjectBody* body);
  ObjectBody* loadFromObjectStream(int32_t number, int32_t generation, int32_t streamNumber);
  // Reads and decodes object stream streamNumber (a miss of the cache).
  DecodedObjectStream* decodeObjectStream(int32_t streamNumber);
  ObjectBody* nullBody();
  // Reads the catalog and the trailer's Size (construction).
  void readCatalogAndSize();
  // Announces the bytes the security set-up reads to a source that needs
  // range requests.
  void hintEncryptionRanges();
  // Drops cached bodies read under another handler and reloads the catalog.
  void dropObjectsReadWithoutHandler();
  void releaseAll() noexcept;

  CacheRecord objects_;
  CacheRecord objectStreams_;  // DecodedObjectStream by stream number
  CatalogRights* rights_ = nullptr;
  HeapArray<ObjectBody*> changed_;
  int32_t loadDepth_ = 0;
};

// The per-document record the host builds around the engine document.
struct DocumentCacheSet {
  Document* document;
  Heap* heap;

  // Builds the document over source. Errors propagate; nothing is left.
  static DocumentCacheSet* create(dataio::RandomAccessSourceRef source);
  // Null is ignored.
  static void destroy(Heap* heap, DocumentCacheSet* set);
};

}  // namespace pdf
}  // namespace lumora
