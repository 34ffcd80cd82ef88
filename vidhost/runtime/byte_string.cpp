#include "runtime/byte_string.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <new>

namespace TlxTl {

ByteString::ByteString(const char* text) {
  if (text && *text) assignBytes(text, static_cast<uint32_t>(std::strlen(text)));
}

ByteString::ByteString(const ByteString& other) { assign(other); }

ByteString::~ByteString() { delete[] data_; }

bool ByteString::resize(uint32_t n) {
  if (n == length_) return true;
  delete[] data_;
  data_ = nullptr;
  length_ = 0;
  if (n == 0) return true;
  data_ = new (std::nothrow) char[n];
  if (!data_) return false;
  length_ = n;
  return true;
}

void ByteString::assign(const ByteString& other) {
  if (&other == this) return;
  if (other.length_ == 0) {
    resize(0);
    return;
  }
  if (resize(other.length_)) std::memcpy(data_, other.data_, length_);
}

void ByteString::assignBytes(const void* p, uint32_t n) {
  if (n == 0 || p == nullptr || n == UINT32_MAX) return;
  if (!resize(n + 1)) return;
  std::memcpy(data_, p, n);
  data_[n] = 0;
}

ByteString ByteString::toLower() const {
  ByteString r(*this);
  for (uint32_t i = 0; i < r.textLength(); ++i)
    r.data_[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(r.data_[i])));
  return r;
}

ByteString ByteString::trimmed() const {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(c_str());
  uint32_t n = textLength();
  uint32_t b = 0;
  while (b < n && s[b] <= 32) ++b;
  uint32_t e = n;
  while (e > b && s[e - 1] <= 32) --e;
  ByteString r;
  r.assignBytes(s + b, e - b);
  return r;
}

int32_t ByteString::find(const ByteString& needle) const {
  if (needle.empty()) return 0;
  const char* hit = std::strstr(c_str(), needle.c_str());
  return hit ? static_cast<int32_t>(hit - c_str()) : -1;
}

ByteString ByteString::substring(int32_t position, int32_t n) const {
  ByteString r;
  int32_t len = static_cast<int32_t>(textLength());
  if (position < 0 || position >= len || n <= 0) return r;
  int32_t avail = len - position;
  r.assignBytes(c_str() + position, static_cast<uint32_t>(n < avail ? n : avail));
  return r;
}

ByteString ByteString::withoutExtension() const {
  const char* dot = std::strrchr(c_str(), '.');
  if (!dot) return *this;
  ByteString r;
  r.assignBytes(c_str(), static_cast<uint32_t>(dot - c_str()));
  return r;
}

ByteString ByteString::withForwardSlashes() const {
  ByteString r(*this);
  for (uint32_t i = 0; i < r.textLength(); ++i)
    if (r.data_[i] == '\\') r.data_[i] = '/';
  return r;
}

SpanList ByteString::split(char separator) const {
  SpanList list;
  int32_t n = static_cast<int32_t>(textLength());
  if (n == 0) return list;
  const char* s = c_str();
  int32_t start = 0;
  for (int32_t j = 0; j < n; ++j) {
    if (s[j] == separator) {
      list.push(start, j - start);
      start = j + 1;
    }
  }
  list.push(start, n - start);
  return list;
}

ByteString operator+(const ByteString& a, const ByteString& b) {
  uint32_t la = a.textLength(), lb = b.textLength();
  ByteString r;
  if (la + lb == 0) return r;
  if (!r.resize(la + lb + 1)) return r;
  std::memcpy(r.data(), a.c_str(), la);
  std::memcpy(r.data() + la, b.c_str(), lb);
  r.data()[la + lb] = 0;
  return r;
}

bool SpanList::reserve(int32_t n) {
  if (n <= capacity) return true;
  int32_t c = capacity == 0 ? count + 1 : capacity;
  while (c < n) {
    if (c > (1 << 29)) return false;
    c *= 2;
  }
  Span* fresh = new (std::nothrow) Span[c];
  if (!fresh) return false;
  delete[] items;
  items = fresh;
  capacity = c;
  count = 0;
  return true;
}

void SpanList::push(int32_t offset, int32_t length) {
  if (count == capacity) {
    // Grow keeping the pairs (reserve alone drops them).
    int32_t c = capacity == 0 ? 4 : capacity * 2;
    Span* fresh = new Span[c];
    for (int32_t i = 0; i < count; ++i) fresh[i] = items[i];
    delete[] items;
    items = fresh;
    capacity = c;
  }
  items[count++] = Span{offset, length};
}

bool ByteStringArray::setSize(int32_t n) {
  if (n == size_) return true;
  delete[] items_;
  items_ = nullptr;
  size_ = 0;
  if (n <= 0) return n == 0;
  items_ = new (std::nothrow) ByteString[n];
  if (!items_) return false;
  size_ = n;
  return true;
}

bool ByteStringArray::append(const ByteString& s) {
  ByteString* fresh = new (std::nothrow) ByteString[size_ + 1];
  if (!fresh) return false;
  for (int32_t i = 0; i < size_; ++i) fresh[i] = items_[i];
  fresh[size_] = s;
  delete[] items_;
  items_ = fresh;
  ++size_;
  return true;
}

ByteStringList::ByteStringList(int32_t size) {
  size_ = size < 1 ? 1 : size;
  items_ = new ByteString[size_];
}

void ByteStringList::push(const ByteString& s) {
  if (count_ == size_) {
    int32_t grown = size_ ? size_ * 2 : 1;
    ByteString* fresh = new ByteString[grown];
    for (int32_t i = 0; i < count_; ++i) fresh[i] = items_[i];
    delete[] items_;
    items_ = fresh;
    size_ = grown;
  }
  items_[count_++] = s;
}

void ByteStringList::copyTo(ByteStringArray& target) const {
  target.setSize(0);
  target.setSize(count_);
  for (int32_t i = 0; i < count_; ++i) target[i] = items_[i];
}

void ByteStringList::clear() {
  for (int32_t i = count_ - 1; i >= 0; --i) items_[i] = ByteString();
  count_ = 0;
}

void ByteStringList::removeAt(int32_t i) {
  if (i < 0 || i >= count_) return;
  for (int32_t j = i; j + 1 < count_; ++j) items_[j] = items_[j + 1];
  items_[--count_] = ByteString();
}

bool parseBool(const char* text, bool* out) {
  if (!text) return false;
  static const char* const yes[] = {"1", "true", "yes", "on"};
  static const char* const no[] = {"0", "false", "no", "off"};
  for (const char* y : yes)
    if (std::strcmp(text, y) == 0) { *out = true; return true; }
  for (const char* n : no)
    if (std::strcmp(text, n) == 0) { *out = false; return true; }
  return false;
}

int32_t parseNumber(NumberCursor& c, int32_t initial) {
  auto isDigit = [](char ch) { return ch >= '0' && ch <= '9'; };
  if (c.position < 0) c.position = 0;
  if (c.position < c.length && !isDigit(c.data[c.position])) {
    while (c.position < c.length && !isDigit(c.data[c.position])) ++c.position;
  }
  if (c.position >= c.length) return initial;
  bool negative = c.position > 0 && c.data[c.position - 1] == '-';
  uint32_t v = 0;  // wraps silently, as the callers expect no overflow check
  while (c.position < c.length && isDigit(c.data[c.position]))
    v = v * 10u + static_cast<uint32_t>(c.data[c.position++] - '0');
  return static_cast<int32_t>(negative ? 0u - v : v);
}

ByteString timestampedPath(const ByteString& path, bool* written) {
  ByteString p = path.withForwardSlashes();
  time_t now = time(nullptr);
  struct tm t;
  localtime_r(&now, &t);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "-%04d%02d%02d-%02d%02d%02d", t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  ByteString r = p.withoutExtension() + ByteString(stamp);
  const char* dot = std::strrchr(p.c_str(), '.');
  if (dot && dot[1]) r = r + ByteString(dot);
  if (written) *written = true;
  return r.withForwardSlashes();
}

}  // namespace TlxTl
