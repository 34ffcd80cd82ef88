// Owned byte strings, string arrays and lists, span lists and string maps.
#pragma once

#include <cstdint>
#include <cstring>

#include "runtime/ordered_map.h"

namespace TlxTl {

struct SpanList;

// ByteString: owned zero-terminated bytes. length() counts the terminator,
// so a text of n characters has length n + 1; the empty string has length 0.
class ByteString {
 public:
  ByteString() = default;
  // From a zero-terminated text; null or "" gives the empty string.
  ByteString(const char* text);  // NOLINT: implicit on purpose
  ByteString(const ByteString& other);
  ByteString& operator=(const ByteString& other) { assign(other); return *this; }
  virtual ~ByteString();

  // Reallocates to n uninitialised bytes (content lost) unless n == length.
  bool resize(uint32_t n);
  void assign(const ByteString& other);
  // Copies n bytes and a terminator; nothing for n == 0 or a null pointer.
  void assignBytes(const void* p, uint32_t n);

  ByteString toLower() const;
  ByteString trimmed() const;
  bool equals(const char* text) const { return std::strcmp(c_str(), text ? text : "") == 0; }
  // Index of needle's first occurrence, -1 when absent; empty needle -> 0.
  int32_t find(const ByteString& needle) const;
  ByteString substring(int32_t position, int32_t n) const;
  ByteString withoutExtension() const;
  ByteString withForwardSlashes() const;
  bool isTrue() const { return equals("true") || equals("on"); }
  SpanList split(char separator) const;

  // Text view: "" for the empty string.
  const char* c_str() const { return data_ ? data_ : ""; }
  char* data() { return data_; }
  uint32_t length() const { return length_; }
  // Characters without the terminator.
  uint32_t textLength() const { return length_ ? length_ - 1 : 0; }
  bool empty() const { return textLength() == 0; }

 private:
  char* data_ = nullptr;
  uint32_t length_ = 0;
};

ByteString operator+(const ByteString& a, const ByteString& b);

template <>
struct MapKeyTraits<ByteString> {
  static int compare(const ByteString& a, const ByteString& b) {
    return std::strcmp(a.c_str(), b.c_str());
  }
};

// (offset, length) pieces of a text.
struct Span {
  int32_t offset;
  int32_t length;
};

// SpanList: growable array of spans; growing does not keep old pairs.
struct SpanList {
  Span* items = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
  SpanList() = default;
  SpanList(const SpanList&) = delete;
  SpanList& operator=(const SpanList&) = delete;
  SpanList(SpanList&& o) noexcept : items(o.items), count(o.count), capacity(o.capacity) {
    o.items = nullptr; o.count = o.capacity = 0;
  }
  ~SpanList() { delete[] items; }
  // Makes room for n pairs (count reset when reallocating).
  bool reserve(int32_t n);
  void push(int32_t offset, int32_t length);
};

// Fixed array of strings.
class ByteStringArray {
 public:
  ByteStringArray() = default;
  explicit ByteStringArray(int32_t size) { setSize(size); }
  ByteStringArray(const ByteStringArray&) = delete;
  ByteStringArray& operator=(const ByteStringArray&) = delete;
  ~ByteStringArray() { delete[] items_; }
  // Drops all items and allocates n empty ones (no change when n == size).
  bool setSize(int32_t n);
  bool append(const ByteString& s);
  int32_t size() const { return size_; }
  ByteString& operator[](int32_t i) { return items_[i]; }
  const ByteString& operator[](int32_t i) const { return items_[i]; }

 private:
  ByteString* items_ = nullptr;
  int32_t size_ = 0;
};

// Growable list of strings: count used items within a capacity (size).
class ByteStringList {
 public:
  explicit ByteStringList(int32_t size = 1);
  ByteStringList(const ByteStringList&) = delete;
  ByteStringList& operator=(const ByteStringList&) = delete;
  ByteStringList(ByteStringList&& o) noexcept : items_(o.items_), size_(o.size_), count_(o.count_) {
    o.items_ = nullptr;
    o.size_ = o.count_ = 0;
  }
  ~ByteStringList() { delete[] items_; }
  void push(const ByteString& s);
  void copyTo(ByteStringArray& target) const;
  void clear();
  // Removes item i, keeping order.
  void removeAt(int32_t i);
  int32_t count() const { return count_; }
  int32_t size() const { return size_; }
  ByteString& operator[](int32_t i) { return items_[i]; }
  const ByteString& operator[](int32_t i) const { return items_[i]; }

 private:
  ByteString* items_ = nullptr;
  int32_t size_ = 0;
  int32_t count_ = 0;
};

// StringMap: ordered map from text keys to text values.
class StringMap : public OrderedMap<ByteString, ByteString> {
 public:
  // Node with key (inserted with an empty value when absent).
  Node* insertOrGet(const ByteString& key) { return insertNode(key); }
  // Copy of the value under the lower-case key; absent keys are inserted empty.
  ByteString get(const ByteString& key) { return insertOrGet(key.toLower())->value; }
};

// Recognises 1/true/yes/on and 0/false/no/off; anything else returns false.
bool parseBool(const char* text, bool* out);

// Cursor over a text for parseNumber.
struct NumberCursor {
  const char* data;
  int32_t position;
  int32_t length;
};
// Skips to the next digit (sign from a preceding "-") and reads the digits;
// at the end of the data returns `initial` untouched.
int32_t parseNumber(NumberCursor& cursor, int32_t initial = 0);

// path without extension + "-YYYYMMDD-hhmmss" + extension, forward slashes.
ByteString timestampedPath(const ByteString& path, bool* written = nullptr);

}  // namespace TlxTl
