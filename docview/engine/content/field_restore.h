// Puts a field back to the value it had when the guard was made, on every
// way out of the scope (the rendering handler's temporary state changes).
#pragma once

namespace lumora {
namespace content {

template <typename T>
struct FieldRestore {
  T* slot;
  T saved;
  explicit FieldRestore(T* s) : slot(s), saved(*s) {}
  ~FieldRestore() { *slot = saved; }
  FieldRestore(const FieldRestore&) = delete;
  FieldRestore& operator=(const FieldRestore&) = delete;
};

}  // namespace content
}  // namespace lumora
