// Scope guard for an object body under construction: destroys it on the
// way out unless released to a new owner.
#pragma once

#include "engine/store/pdf/value.h"

namespace lumora {
namespace pdf {

class BodyGuard {
 public:
  BodyGuard(ObjectBody* b, Heap* heap) : body_(b), heap_(heap) {}
  ~BodyGuard() {
    if (body_) heap_->deleteObject(body_);
  }
  BodyGuard(const BodyGuard&) = delete;
  BodyGuard& operator=(const BodyGuard&) = delete;
  ObjectBody* get() const { return body_; }
  ObjectBody* operator->() const { return body_; }
  ObjectBody* release() {
    ObjectBody* b = body_;
    body_ = nullptr;
    return b;
  }

 private:
  ObjectBody* body_;
  Heap* heap_;
};

// Drops one count of a body held outside any handle; frees it at zero.
inline void releaseBody(Heap* heap, ObjectBody* b) {
  if (b != nullptr && --b->refCount == 0) heap->deleteObject(b);
}

}  // namespace pdf
}  // namespace lumora
