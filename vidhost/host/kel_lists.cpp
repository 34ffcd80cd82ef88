#include "host/kel_lists.h"

#include <stdlib.h>
#include <string.h>

namespace Kel {

template <typename T>
SharedList<T>& SharedList<T>::operator=(const SharedList& other) {
  if (this == &other) return *this;
  MutexLock l(mutex_);
  Rep* r;
  {
    MutexLock lo(other.mutex_);
    r = other.rep_;
    if (r) {
      MutexLock lr(r->mutex);
      ++r->refcount;
    }
  }
  Unref(rep_);
  rep_ = r;
  return *this;
}

template <typename T>
void SharedList<T>::Unref(Rep* rep) {
  if (!rep) return;
  rep->mutex.Lock();
  bool last = --rep->refcount <= 0;
  rep->mutex.Unlock();
  if (last) delete rep;
}

template <typename T>
typename SharedList<T>::Rep* SharedList<T>::Unique() {
  if (!rep_) {
    rep_ = new Rep;
    return rep_;
  }
  MutexLock lr(rep_->mutex);
  if (rep_->refcount > 1) {
    Rep* copy = new Rep;
    copy->items = rep_->items;
    --rep_->refcount;
    rep_ = copy;
  }
  return rep_;
}

template <typename T>
void SharedList<T>::Append(const T& v) {
  MutexLock l(mutex_);
  Unique()->items.push_back(v);
}

template <typename T>
int SharedList<T>::Size() const {
  MutexLock l(mutex_);
  return rep_ ? static_cast<int>(rep_->items.size()) : 0;
}

template <typename T>
T SharedList<T>::Get(int i) const {
  MutexLock l(mutex_);
  if (!rep_ || i < 0 || i >= static_cast<int>(rep_->items.size())) return T();
  return rep_->items[static_cast<size_t>(i)];
}

template <typename T>
int SharedList<T>::IndexOf(const T& v) const {
  MutexLock l(mutex_);
  if (!rep_) return -1;
  for (size_t i = 0; i < rep_->items.size(); ++i)
    if (rep_->items[i] == v) return static_cast<int>(i);
  return -1;
}

template <typename T>
void SharedList<T>::RemoveAt(int i) {
  MutexLock l(mutex_);
  if (i < 0 || i >= Size()) return;
  Rep* r = Unique();
  r->items.erase(r->items.begin() + i);
}

template <typename T>
void SharedList<T>::Resize(int n) {
  MutexLock l(mutex_);
  if (n <= 0) {
    Unref(rep_);
    rep_ = nullptr;
    return;
  }
  Unique()->items.resize(static_cast<size_t>(n));
}

template class SharedList<int32_t>;
template class SharedList<String>;

namespace {

// Calls piece(start, length) for every cut of text.
template <typename F>
void SplitText(const char* text, char sep, char esc, bool quotes, F piece) {
  if (!text) return;
  size_t n = strlen(text);
  size_t i = 0;
  while (i < n && text[i] == sep) ++i;
  size_t start = i;
  bool inQuote = false;
  for (; i < n; ++i) {
    char c = text[i];
    if (quotes && c == '"') {
      size_t run = 0;
      while (run < i && text[i - 1 - run] == esc) ++run;
      if (run % 2 == 0) inQuote = !inQuote;
      continue;
    }
    if (c != sep) continue;
    if (esc && i > 0 && text[i - 1] == esc) continue;
    if (inQuote) continue;
    if (i > start) piece(text + start, i - start);
    start = i + 1;
  }
  if (n > start) piece(text + start, n - start);
}

}  // namespace

IntList IntList::Split(const char* text, char separator, char escape) {
  IntList list;
  SplitText(text, separator, escape, false, [&](const char* p, size_t len) {
    char buf[32];
    size_t k = len < sizeof buf - 1 ? len : sizeof buf - 1;
    memcpy(buf, p, k);
    buf[k] = 0;
    list.Append(atoi(buf));
  });
  return list;
}

String StringList::PopFront() {
  MutexLock l(mutex_);
  if (Size() == 0) return String();
  String first = Get(0);
  RemoveAt(0);
  return first;
}

StringList StringList::Split(const char* text, char separator, char escape) {
  StringList list;
  SplitText(text, separator, escape, escape != 0,
            [&](const char* p, size_t len) { list.Append(String::FromBytes(p, len)); });
  return list;
}

String StringList::Join(const char* separator, bool escape) const {
  String out("");
  int n = Size();
  for (int i = 0; i < n; ++i) {
    if (i) out.Append(separator);
    String v = Get(i);
    out.Append(escape ? v.Escape() : v);
  }
  return out;
}

}  // namespace Kel
