// Kel::String: reference-counted text, copied on write. A null text reads as
// empty. Every handle and every shared representation has its own recursive
// mutex, so copies may be taken and released on several threads.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "host/kel_platform.h"

namespace Kel {

class String {
 public:
  String() = default;
  String(const char* text);  // NOLINT: texts convert implicitly
  String(const String& other);
  String& operator=(const String& other);
  String& operator=(const char* text);
  ~String();

  static String Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
  static String FromBool(bool v);
  static String FromChar(char c);
  static String FromInt(int32_t v);
  static String FromUnsigned(uint32_t v, int base);
  static String FromU64(uint64_t v);
  // Text of count bytes, which may hold zero bytes only when later escaped.
  static String FromBytes(const char* bytes, size_t count);

  bool IsNull() const;
  const char* c_str() const;  // never null
  int Length() const;
  int Capacity() const;
  bool Escaped() const;

  void Assign(const char* text);
  void Append(const char* text);
  void Append(const String& other);
  void Reserve(int n);
  void Release();

  uint64_t ToU64() const;
  uint32_t ToU32() const;
  int ToInt() const;
  bool ToBool() const;

  bool Equals(const char* text) const;
  bool Equals(const String& other) const;
  bool operator==(const String& other) const { return Equals(other); }
  bool operator==(const char* text) const { return Equals(text); }
  bool StartsWith(const char* prefix) const;
  String StripPrefix(const char* prefix) const;
  String Last(int n) const;
  String Substring(int first, int last) const;
  int Find(char c, int from = 0) const;
  uint32_t Hash(uint32_t buckets) const;

  // ',', '"' and '\\' get a leading '\\'; with a length, zero bytes become "\\0".
  String Escape() const;
  static String Escape(const char* bytes, size_t count);
  // Inverse of Escape; on an unescaped text, a copy. length receives the byte count.
  String Unescape(int* length = nullptr) const;
  String Hex() const;
  static String Attribute(const char* key, const String& value);

 private:
  struct Rep;
  void MakeUnique();
  static Rep* NewRep(const char* text, size_t n, bool escaped);
  static void Unref(Rep* rep);
  Rep* rep_ = nullptr;
  mutable RecursiveMutex mutex_;
};

}  // namespace Kel
