/*
 * Implements the parts of counted handles that need the document or can fail: type checks,
 * following references, number conversion and the growing handle array. Bad types end in
 * kErrBadData.
 */
#include "engine/store/pdf/handle.h"

#include <cstring>

#include "engine/runtime/checked_size.h"
#include "engine/runtime/error.h"
#include "engine/store/pdf/document.h"
#include "engine/store/pdf/real_number.h"

namespace lumora {
namespace pdf {

ObjectBody* ObjectStore::createBody(AppContext* context) {
  return heap_->create<ObjectBody>(context);
}

void ObjectStore::destroyBody(ObjectBody* body) { heap_->deleteObject(body); }

template <int32_t kType>
void TypedHandle<kType>::check() {
  if (type() != kType) throwRuntimeError(kErrBadData);
}

// The check is defined in this source file, so each handle type in use needs its instantiation
// here.
template class TypedHandle<kDictionary>;
template class TypedHandle<kArray>;
template class TypedHandle<kName>;
template class TypedHandle<kString>;

void HandleArray::push(const ObjectHandle& h) {
  if (size_ == capacity_) {
    // Capacity goes 0, 8, 16, 32. The new block is allocated before any element moves, so a failed
    // allocation leaves the array intact.
    uint32_t cap = capacity_ < 8 ? 8 : capacity_ * 2;
    uint32_t bytes = checkedMulSize(cap, static_cast<uint32_t>(sizeof(ObjectHandle))).value;
    ObjectHandle* fresh = static_cast<ObjectHandle*>(heap_->allocate(bytes));
    for (uint32_t i = 0; i < size_; ++i) {
      // Moving empties the old handle, so destroying it drops no count and refCount stays the
      // same.
      new (&fresh[i]) ObjectHandle(static_cast<ObjectHandle&&>(items_[i]));
      items_[i].~ObjectHandle();
    }
    heap_->free(items_);
    items_ = fresh;
    capacity_ = cap;
  }
  new (&items_[size_++]) ObjectHandle(h);
}

void HandleArray::releaseAll() {
  while (size_ != 0) items_[--size_].~ObjectHandle();
}

void HandleArray::destroy() {
  releaseAll();
  heap_->free(items_);
  items_ = nullptr;
  capacity_ = 0;
}

bool ObjectHandle::isObjectRoot() const {
  if (body == nullptr) return false;
  Value* top = body->stack.top();
  if (top == nullptr) throwRuntimeError(kErrBadData);
  return top == value;
}

ObjectHandle ObjectHandle::fromRawValue(Value* v, bool follow) const {
  // Without a document a reference cannot be resolved and comes back as the reference value
  // itself.
  if (follow && v->type == kReference && document != nullptr)
    return document->resolveReference(v->ref->number, v->ref->generation);
  // The shared null belongs to the store, so its handle must not keep this body alive.
  if (v == store->sharedNull()) return ObjectHandle(v, nullptr, store, document);
  return sibling(v);
}

int32_t ObjectHandle::intValue(const Value* v) {
  if (v->type != kInteger) throwRuntimeError(kErrBadData);
  return v->i;
}

int32_t ObjectHandle::fixedValue(const Value* v) {
  if (v->type == kReal) return v->i;
  if (v->type == kTextReal) return v->real->fixed;
  if (v->type != kInteger) throwRuntimeError(kErrBadData);
  // Saturates what 16.16 cannot hold: 3 becomes 0x00030000, 40000 becomes 0x7FFF0000, and -40000
  // becomes 0x80000000, which is -32768.
  if (v->i < -32768) return static_cast<int32_t>(0x80000000u);
  if (v->i > 32767) return 0x7FFF0000;
  return static_cast<int32_t>(static_cast<uint32_t>(v->i) << 16);
}

bool ObjectHandle::nameEquals(const char* text) const {
  if (type() != kName) return false;
  return std::strcmp(reinterpret_cast<const char*>(value->bytes->bytes), text) == 0;
}

}  // namespace pdf
}  // namespace lumora
