// Counted handles on PDF values: a handle keeps the object body that owns
// its value alive. Copying a handle counts the body once more; destroying
// it releases that count, and the last release destroys the body's arena
// with every value in it.
#pragma once

#include <utility>

#include "engine/store/pdf/value.h"

namespace lumora {
namespace pdf {

class Document;

// Frees object bodies and holds the one shared null value that every
// failed lookup returns.
class ObjectStore {
 public:
  explicit ObjectStore(Heap* heap) : heap_(heap) { sharedNull_.type = kNull, sharedNull_.u = 0; }
  ObjectStore(const ObjectStore&) = delete;
  ObjectStore& operator=(const ObjectStore&) = delete;

  Value* sharedNull() { return &sharedNull_; }
  Heap* heap() const { return heap_; }
  // A new body (count 0) on the heap.
  ObjectBody* createBody(AppContext* context);
  // Drops one count; at zero destroys the body.
  void releaseRef(ObjectBody* body) {
    if (--body->refCount == 0) destroyBody(body);
  }
  void destroyBody(ObjectBody* body);

 private:
  Heap* heap_;
  Value sharedNull_;
};

// Guard holding one count on a body for a scope.
class BodyRef {
 public:
  BodyRef() = default;
  BodyRef(ObjectBody* b, ObjectStore* s) : body_(b), store_(s) {
    if (b) ++b->refCount;
  }
  BodyRef(const BodyRef& o) : BodyRef(o.body_, o.store_) {}
  BodyRef& operator=(BodyRef o) {
    std::swap(body_, o.body_);
    std::swap(store_, o.store_);
    return *this;
  }
  ~BodyRef() { reset(); }
  void reset() {
    if (body_) store_->releaseRef(body_);
    body_ = nullptr;
  }
  ObjectBody* get() const { return body_; }
  ObjectBody* operator->() const { return body_; }
  explicit operator bool() const { return body_ != nullptr; }

 private:
  ObjectBody* body_ = nullptr;
  ObjectStore* store_ = nullptr;
};

// {value, counted body, store, document}. A default handle is a bare null.
class ObjectHandle {
 public:
  ObjectHandle() = default;
  // Counts body (when set).
  ObjectHandle(Value* v, ObjectBody* body, ObjectStore* store, Document* doc)
      : value(v), body(body), store(store), document(doc) {
    if (body) ++body->refCount;
  }
  ObjectHandle(const ObjectHandle& o) : ObjectHandle(o.value, o.body, o.store, o.document) {}
  ObjectHandle(ObjectHandle&& o) noexcept
      : value(o.value), body(o.body), store(o.store), document(o.document) {
    o.body = nullptr;
  }
  ObjectHandle& operator=(ObjectHandle o) noexcept {
    swap(o);
    return *this;
  }
  ~ObjectHandle() {
    if (body) store->releaseRef(body);
  }
  void swap(ObjectHandle& o) noexcept {
    std::swap(value, o.value);
    std::swap(body, o.body);
    std::swap(store, o.store);
    std::swap(document, o.document);
  }

  int32_t type() const { return value ? value->type : kNull; }
  bool isNull() const { return type() == kNull; }
  // Whether the value is the body's root (the handle names the object).
  bool isObjectRoot() const;
  // A handle on another value of the same body (counted).
  ObjectHandle sibling(Value* v) const { return ObjectHandle(v, body, store, document); }
  // v itself, or the referenced object's root when v is a reference.
  ObjectHandle fromRawValue(Value* v, bool follow) const;

  // Payload of an integer (runtime error 2 otherwise, clamped included).
  static int32_t intValue(const Value* v);
  // 16.16 of an integer (saturated to +-32767) or real; error 2 otherwise.
  static int32_t fixedValue(const Value* v);
  // Whether a name's bytes, read up to the first zero, equal text.
  bool nameEquals(const char* text) const;

  Value* value = nullptr;
  ObjectBody* body = nullptr;
  ObjectStore* store = nullptr;
  Document* document = nullptr;
};

// Typed handles: the type is checked once when made (runtime error 2).
template <int32_t kType>
class TypedHandle : public ObjectHandle {
 public:
  TypedHandle() = default;
  explicit TypedHandle(const ObjectHandle& h) : ObjectHandle(h) { check(); }
  explicit TypedHandle(ObjectHandle&& h) : ObjectHandle(static_cast<ObjectHandle&&>(h)) { check(); }
  static TypedHandle copyChecked(const ObjectHandle& h) { return TypedHandle(h); }
  ContainerRecord* container() const { return value->container; }
  ByteRecord* bytes() const { return value->bytes; }

 private:
  void check();
};

typedef TypedHandle<kDictionary> DictionaryHandle;
typedef TypedHandle<kArray> ArrayHandle;
typedef TypedHandle<kName> NameHandle;
typedef TypedHandle<kString> StringHandle;

// Optional handle: empty, or one handle.
template <typename H>
class Optional {
 public:
  Optional() = default;
  explicit Optional(const H& h) : engaged_(true), h_(h) {}
  bool engaged() const { return engaged_; }
  const H& operator*() const { return h_; }
  const H* operator->() const { return &h_; }
  void assign(const H& h) {
    h_ = h;
    engaged_ = true;
  }
  void reset() {
    h_ = H();
    engaged_ = false;
  }

 private:
  bool engaged_ = false;
  H h_;
};

// Heap vector of handles; the storage is one heap block.
class HandleArray {
 public:
  explicit HandleArray(Heap* heap) : heap_(heap) {}
  ~HandleArray() { destroy(); }
  HandleArray(const HandleArray&) = delete;
  HandleArray& operator=(const HandleArray&) = delete;

  void push(const ObjectHandle& h);
  uint32_t size() const { return size_; }
  const ObjectHandle& operator[](uint32_t i) const { return items_[i]; }
  // Releases every element's body and keeps the storage.
  void releaseAll();
  // Releases the elements and frees the storage.
  void destroy();

 private:
  Heap* heap_;
  ObjectHandle* items_ = nullptr;
  uint32_t size_ = 0;
  uint32_t capacity_ = 0;
};

}  // namespace pdf
}  // namespace lumora
