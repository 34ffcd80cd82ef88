/*
 * Implements text handles that share one counted body until a handle changes its text. Copying a
 * handle only raises the body's count; Append and Reserve call MakeUnique before they write, so
 * other holders do not see the change. Locks are taken handle first, then body, and methods call
 * one another while holding the handle's lock, which works only because it is recursive. Escape
 * and Unescape carry bytes that include zeros through zero-terminated text, and the body's escaped
 * flag tells whether there is anything to undo.
 */
#include "host/kel_string.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace Kel {

// The shared body. Once it is created, its count changes only under its own mutex. text must stay
// malloc memory, since Reserve resizes it with realloc and Unref frees it.
struct String::Rep {
  int32_t refcount;
  char* text;
  int32_t capacity;
  int32_t length;  // bytes before the terminator (escaped texts hold no zero bytes)
  bool escaped;
  RecursiveMutex mutex;
};

// Rounds n + 1 down to a multiple of 16 and adds 16, which leaves room for the terminator: 0 gives
// 16, 15 and 20 both give 32.
static int32_t CapacityFor(size_t n) { return static_cast<int32_t>(((n + 1) & ~size_t{15}) + 16); }

String::Rep* String::NewRep(const char* text, size_t n, bool escaped) {
  Rep* r = new Rep;
  r->refcount = 1;
  r->capacity = CapacityFor(n);
  r->text = static_cast<char*>(malloc(static_cast<size_t>(r->capacity)));
  if (!r->text) Fatal("out of memory");
  // A zero count may come with a null text, which memcpy must not be given.
  if (n) memcpy(r->text, text, n);
  r->text[n] = 0;
  r->length = static_cast<int32_t>(n);
  r->escaped = escaped;
  return r;
}

void String::Unref(Rep* rep) {
  if (!rep) return;
  rep->mutex.Lock();
  bool last = --rep->refcount <= 0;
  rep->mutex.Unlock();
  // The body is freed after unlocking because the mutex lives inside it.
  if (last) {
    free(rep->text);
    delete rep;
  }
}

String::String(const char* text) { Assign(text); }

String::String(const String& other) { *this = other; }

String& String::operator=(const String& other) {
  if (this == &other) return *this;
  // The two strings' locks are never held together: a = b on one thread and
  // b = a on another must not deadlock.
  Rep* r = nullptr;
  {
    // Counting the body under other's lock keeps it alive even if other is released right after.
    MutexLock lo(other.mutex_);
    r = other.rep_;
    if (r) {
      MutexLock lr(r->mutex);
      ++r->refcount;
    }
  }
  Rep* old = nullptr;
  {
    MutexLock l(mutex_);
    old = rep_;
    rep_ = r;
  }
  // The old body goes last, outside both locks; if both handles already shared one body, the count
  // taken above keeps it alive.
  Unref(old);
  return *this;
}

String& String::operator=(const char* text) {
  Assign(text);
  return *this;
}

String::~String() { Release(); }

void String::Release() {
  MutexLock l(mutex_);
  Unref(rep_);
  rep_ = nullptr;
}

void String::Assign(const char* text) {
  MutexLock l(mutex_);
  Unref(rep_);
  rep_ = text ? NewRep(text, strlen(text), false) : nullptr;
}

String String::FromBytes(const char* bytes, size_t count) {
  String s;
  s.rep_ = NewRep(bytes, count, false);
  return s;
}

void String::MakeUnique() {
  MutexLock l(mutex_);
  if (!rep_) return;
  Rep* old = rep_;
  MutexLock lr(old->mutex);
  if (old->refcount <= 1) return;
  // The new body starts with a count of 1 for this handle, so the old one must lose exactly one
  // share.
  rep_ = NewRep(old->text, static_cast<size_t>(old->length), old->escaped);
  --old->refcount;
}

void String::Reserve(int n) {
  MutexLock l(mutex_);
  if (!rep_ || rep_->capacity >= n) return;
  MakeUnique();
  int32_t cap = (n & ~15) + 16;
  char* t = static_cast<char*>(realloc(rep_->text, static_cast<size_t>(cap)));
  if (!t) Fatal("out of memory");
  rep_->text = t;
  rep_->capacity = cap;
}

bool String::IsNull() const {
  MutexLock l(mutex_);
  return rep_ == nullptr;
}

// The pointer leads into the shared body, so it holds only until this string is changed or
// released.
const char* String::c_str() const {
  MutexLock l(mutex_);
  return rep_ ? rep_->text : "";
}

int String::Length() const {
  MutexLock l(mutex_);
  return rep_ ? rep_->length : 0;
}

int String::Capacity() const {
  MutexLock l(mutex_);
  return rep_ ? rep_->capacity : 0;
}

bool String::Escaped() const {
  MutexLock l(mutex_);
  return rep_ && rep_->escaped;
}

void String::Append(const char* text) {
  if (!text) return;
  MutexLock l(mutex_);
  if (!rep_) {
    Assign(text);
    return;
  }
  // Needed even when there is room enough, since Reserve then returns early without splitting a
  // shared body.
  MakeUnique();
  size_t add = strlen(text);
  Reserve(static_cast<int>(static_cast<size_t>(rep_->length) + add + 1));
  memcpy(rep_->text + rep_->length, text, add + 1);
  rep_->length += static_cast<int32_t>(add);
}

void String::Append(const String& other) {
  String copy(other);  // keeps other's text alive and unlocked while appending
  if (copy.IsNull()) return;
  // Appending a string to itself works: the copy shares the body, so MakeUnique moves this handle
  // to a new one and the source text stays put.
  Append(copy.c_str());
}

String String::Format(const char* fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (n < 0) return String();
  // n leaves out the terminator, so 1023 still fits and 1024 takes the heap path.
  if (n < static_cast<int>(sizeof buf)) return String(buf);
  char* heap = static_cast<char*>(malloc(static_cast<size_t>(n) + 1));
  if (!heap) Fatal("out of memory");
  // The first pass used up the argument list, so it is started again.
  va_start(ap, fmt);
  vsnprintf(heap, static_cast<size_t>(n) + 1, fmt, ap);
  va_end(ap);
  String s(heap);
  free(heap);
  return s;
}

String String::FromBool(bool v) { return String(v ? "1" : "0"); }

String String::FromChar(char c) {
  char t[2] = {c, 0};
  return String(t);
}

String String::FromInt(int32_t v) {
  // Room for -2147483648: eleven characters and the terminator.
  char t[12];
  snprintf(t, sizeof t, "%d", static_cast<int>(v));
  return String(t);
}

String String::FromUnsigned(uint32_t v, int base) {
  char t[11];
  snprintf(t, sizeof t, base == 16 ? "%X" : "%u", static_cast<unsigned>(v));
  return String(t);
}

String String::FromU64(uint64_t v) {
  char t[24];
  snprintf(t, sizeof t, "%llu", static_cast<unsigned long long>(v));
  return String(t);
}

uint64_t String::ToU64() const { return IsNull() ? 0 : strtoull(c_str(), nullptr, 10); }
uint32_t String::ToU32() const { return IsNull() ? 0 : static_cast<uint32_t>(strtoul(c_str(), nullptr, 10)); }
int String::ToInt() const { return IsNull() ? 0 : atoi(c_str()); }
bool String::ToBool() const { return ToInt() != 0; }

bool String::Equals(const char* text) const {
  MutexLock l(mutex_);
  // Null equals only null; an empty text does not equal it.
  if (!rep_ || !text) return !rep_ && !text;
  return strcmp(rep_->text, text) == 0;
}

bool String::Equals(const String& other) const {
  String copy(other);
  if (IsNull() || copy.IsNull()) return IsNull() && copy.IsNull();
  return strcmp(c_str(), copy.c_str()) == 0;
}

bool String::StartsWith(const char* prefix) const {
  if (!prefix || !*prefix) return true;
  return strncmp(c_str(), prefix, strlen(prefix)) == 0;
}

String String::StripPrefix(const char* prefix) const {
  if (prefix && *prefix && StartsWith(prefix)) return String(c_str() + strlen(prefix));
  return *this;
}

String String::Last(int n) const {
  MutexLock l(mutex_);
  int len = Length();
  if (n < 0) n = 0;
  if (n > len) n = len;
  return String(c_str() + (len - n));
}

// Both bounds are inclusive and a negative last counts from the end: on "hello", (1, -2) gives
// "ell", and so does (3, 1), because reversed bounds are swapped.
String String::Substring(int first, int last) const {
  MutexLock l(mutex_);
  int len = Length();
  if (len == 0) return String("");
  if (last >= len) last = len - 1;
  if (last < 0) last = len + last;
  if (last < 0) last = 0;
  if (first < 0) first = 0;
  if (first > len - 1) first = len - 1;
  if (first > last) {
    int t = first;
    first = last;
    last = t;
  }
  return FromBytes(c_str() + first, static_cast<size_t>(last - first + 1));
}

int String::Find(char c, int from) const {
  MutexLock l(mutex_);
  if (!rep_) return -1;
  if (from < 0) from = 0;
  for (int i = from; i < rep_->length; ++i)
    if (rep_->text[i] == c) return i;
  return -1;
}

uint32_t String::Hash(uint32_t buckets) const {
  MutexLock l(mutex_);
  if (!rep_ || buckets == 0) return 0;
  uint32_t h = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(rep_->text); *p; ++p) {
    h = (h << 4) + *p;
    // Folds the top four bits back in at bits 4 to 7, which keeps h within 28 bits. "ab" gives
    // 0x61, then 0x672; with 16 buckets the result is 2.
    uint32_t g = h & 0xF0000000u;
    if (g) h = (h ^ (g >> 24)) & 0x0FFFFFFFu;
  }
  return h % buckets;
}

String String::Escape(const char* bytes, size_t count) {
  // Worst case every byte doubles.
  char* out = static_cast<char*>(malloc(count * 2 + 1));
  if (!out) Fatal("out of memory");
  size_t o = 0;
  for (size_t i = 0; i < count; ++i) {
    char c = bytes[i];
    if (c == ',' || c == '"' || c == '\\') {
      out[o++] = '\\';
      out[o++] = c;
    } else if (c == 0) {
      out[o++] = '\\';
      out[o++] = '0';
    } else {
      out[o++] = c;
    }
  }
  String s = FromBytes(out, o);
  // s is not shared yet, so the flag can be set without locking.
  s.rep_->escaped = true;
  free(out);
  return s;
}

String String::Escape() const {
  String copy(*this);
  if (copy.IsNull()) return String();
  return Escape(copy.c_str(), static_cast<size_t>(copy.Length()));
}

String String::Unescape(int* length) const {
  String copy(*this);
  if (copy.IsNull()) {
    if (length) *length = 0;
    return String();
  }
  int n = copy.Length();
  if (!copy.Escaped()) {
    if (length) *length = n;
    return copy;
  }
  const char* t = copy.c_str();
  char* out = static_cast<char*>(malloc(static_cast<size_t>(n) + 1));
  if (!out) Fatal("out of memory");
  int o = 0;
  for (int i = 0; i < n; ++i) {
    // A lone backslash at the very end has nothing to undo and is kept.
    if (t[i] == '\\' && i + 1 < n) {
      ++i;
      out[o++] = t[i] == '0' ? 0 : t[i];
    } else {
      out[o++] = t[i];
    }
  }
  String s = FromBytes(out, static_cast<size_t>(o));
  free(out);
  if (length) *length = o;
  return s;
}

String String::Hex() const {
  int n = 0;
  String raw = Unescape(&n);
  static const char digits[] = "0123456789abcdef";
  // The extra byte keeps the request above zero, so a null from malloc means only failure.
  char* out = static_cast<char*>(malloc(static_cast<size_t>(n) * 2 + 1));
  if (!out) Fatal("out of memory");
  const unsigned char* p = reinterpret_cast<const unsigned char*>(raw.c_str());
  for (int i = 0; i < n; ++i) {
    out[2 * i] = digits[p[i] >> 4];
    out[2 * i + 1] = digits[p[i] & 15];
  }
  String s = FromBytes(out, static_cast<size_t>(n) * 2);
  free(out);
  return s;
}

String String::Attribute(const char* key, const String& value) {
  String s(key);
  s.Append("=\"");
  s.Append(value);
  s.Append("\" ");
  return s;
}

}  // namespace Kel
