// Kel::IntList and Kel::StringList: reference-counted lists, copied on write.
#pragma once

#include <stdint.h>

#include <vector>

#include "host/kel_platform.h"
#include "host/kel_string.h"

namespace Kel {

template <typename T>
class SharedList {
 public:
  SharedList() = default;
  SharedList(const SharedList& other) { *this = other; }
  SharedList& operator=(const SharedList& other);
  ~SharedList() { Unref(rep_); }

  void Append(const T& v);
  int Size() const;
  // Out of range: an empty value.
  T Get(int i) const;
  int IndexOf(const T& v) const;
  bool Contains(const T& v) const { return IndexOf(v) != -1; }
  void RemoveAt(int i);
  void Remove(const T& v) { RemoveAt(IndexOf(v)); }
  void Resize(int n);

 protected:
  struct Rep {
    int32_t refcount = 1;
    std::vector<T> items;
    RecursiveMutex mutex;
  };
  Rep* Unique();
  static void Unref(Rep* rep);
  Rep* rep_ = nullptr;
  mutable RecursiveMutex mutex_;
};

class IntList : public SharedList<int32_t> {
 public:
  // Cuts at separators not preceded by escape (0: none); runs count as one.
  static IntList Split(const char* text, char separator, char escape);
};

class StringList : public SharedList<String> {
 public:
  // Null string when empty.
  String PopFront();
  // As IntList::Split; with an escape character, separators inside an odd
  // number of double quotes do not cut either.
  static StringList Split(const char* text, char separator, char escape);
  String Join(const char* separator, bool escape) const;
};

extern template class SharedList<int32_t>;
extern template class SharedList<String>;

}  // namespace Kel
