#include "runtime/stream.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <type_traits>

namespace TlxTl {

bool MemoryOutputStream::ensureSize(uint32_t need) {
  if (need <= bytes_.size()) return true;
  uint64_t newSize = uint64_t(need) * 2;
  if (newSize > 0x7FFFFFFFu) return false;
  return bytes_.resize(static_cast<uint32_t>(newSize));
}

uint32_t MemoryOutputStream::write(const void* data, uint32_t n) {
  uint64_t need = uint64_t(position_) + n;
  if (need > 0x3FFFFFFFu) return 0;
  if (!ensureSize(static_cast<uint32_t>(need))) return 0;
  if (n) std::memcpy(bytes_.data() + position_, data, n);
  position_ += n;
  return n;
}

void MemoryOutputStream::seekRelative(int32_t d) {
  int64_t p = int64_t(position_) + d;
  if (p < 0) p = 0;
  if (p > bytes_.size()) p = bytes_.size();
  position_ = static_cast<uint32_t>(p);
}

// ---- binary writers -------------------------------------------------------

void writeByte(OutputStream& s, uint8_t v) { s.write(&v, 1); }

void writeUInt16(OutputStream& s, uint16_t v) {
  uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
  s.write(b, 2);
}

void writeInt32(OutputStream& s, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  uint8_t b[4] = {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
  s.write(b, 4);
}

void writeCString(OutputStream& s, const char* text) {
  if (!text) text = "";
  s.write(text, static_cast<uint32_t>(std::strlen(text) + 1));
}

template <typename U>
static void writeUleb(OutputStream& s, U v) {
  uint8_t buf[10];
  uint32_t n = 0;
  do {
    uint8_t b = uint8_t(v & 0x7F);
    v >>= 7;
    if (v) b |= 0x80;
    buf[n++] = b;
  } while (v);
  s.write(buf, n);
}

template <typename S>
static void writeSleb(OutputStream& s, S v) {
  uint8_t buf[10];
  uint32_t n = 0;
  for (;;) {
    uint8_t b = uint8_t(static_cast<uint64_t>(v) & 0x7F);
    v >>= 7;  // arithmetic shift on the targets we build for
    bool done = (v == 0 && !(b & 0x40)) || (v == -1 && (b & 0x40));
    if (!done) b |= 0x80;
    buf[n++] = b;
    if (done) break;
  }
  s.write(buf, n);
}

void writeUleb32(OutputStream& s, uint32_t v) { writeUleb(s, v); }
void writeUleb64(OutputStream& s, uint64_t v) { writeUleb(s, v); }
void writeSleb32(OutputStream& s, int32_t v) { writeSleb(s, v); }
void writeSleb64(OutputStream& s, int64_t v) { writeSleb(s, v); }

// ---- binary readers -------------------------------------------------------

uint8_t readByte(InputStream& s, bool* ok) {
  uint8_t b = 0;
  if (s.read(&b, 1) != 1) {
    b = 0;
    if (ok) *ok = false;
  }
  return b;
}

bool readBool(InputStream& s, bool* ok) { return readByte(s, ok) != 0; }

int16_t readInt16(InputStream& s, bool* ok) {
  uint32_t lo = readByte(s, ok);
  uint32_t hi = readByte(s, ok);
  return static_cast<int16_t>(static_cast<uint16_t>(lo | (hi << 8)));
}

int32_t readInt32(InputStream& s, bool* ok) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t(readByte(s, ok)) << (8 * i);
  return static_cast<int32_t>(v);
}

// Accumulates LEB128 groups into a 64-bit value of `width` bits; returns the
// final shift and the last byte.
static uint64_t readLeb(InputStream& s, unsigned width, unsigned* finalShift, uint8_t* last,
                        bool* ok) {
  uint64_t v = 0;
  unsigned shift = 0;
  uint8_t b;
  do {
    b = readByte(s, ok);
    if (shift < width) v |= uint64_t(b & 0x7F) << shift;
    if (shift < 64) shift += 7;  // saturates: overlong numbers are dropped
  } while (b & 0x80);
  if (width < 64) v &= (uint64_t(1) << width) - 1;
  *finalShift = shift;
  *last = b;
  return v;
}

template <typename U>
static U readUleb(InputStream& s, bool* ok) {
  unsigned shift;
  uint8_t last;
  return static_cast<U>(readLeb(s, sizeof(U) * 8, &shift, &last, ok));
}

template <typename S>
static S readSleb(InputStream& s, bool* ok) {
  const unsigned width = sizeof(S) * 8;
  unsigned shift;
  uint8_t last;
  uint64_t v = readLeb(s, width, &shift, &last, ok);
  if (shift < width && (last & 0x40)) v |= ~uint64_t(0) << shift;
  using U = typename std::make_unsigned<S>::type;
  return static_cast<S>(static_cast<U>(v));
}

uint16_t readUleb16(InputStream& s, bool* ok) { return readUleb<uint16_t>(s, ok); }
uint32_t readUleb32(InputStream& s, bool* ok) { return readUleb<uint32_t>(s, ok); }
uint64_t readUleb64(InputStream& s, bool* ok) { return readUleb<uint64_t>(s, ok); }
int16_t readSleb16(InputStream& s, bool* ok) { return readSleb<int16_t>(s, ok); }
int32_t readSleb32(InputStream& s, bool* ok) { return readSleb<int32_t>(s, ok); }
int64_t readSleb64(InputStream& s, bool* ok) { return readSleb<int64_t>(s, ok); }

ByteString readCString(InputStream& s, bool* ok) {
  TextBuffer text(4096);
  for (;;) {
    bool got = true;
    uint8_t b = readByte(s, &got);
    if (!got && ok) *ok = false;
    if (b == 0) break;
    text.appendChar(static_cast<char>(b));
  }
  ByteString r;
  r.assignBytes(text.contents(), text.length());
  return r;
}

// ---- number formatting ----------------------------------------------------

void formatFloat(char* buf, uint32_t bufSize, double x, int digits, int mode) {
  if (bufSize == 0) return;
  if (mode == 0) {
    std::snprintf(buf, bufSize, "%-*f", digits, static_cast<double>(static_cast<float>(x)));
    return;
  }
  if (!std::isfinite(x)) {
    std::snprintf(buf, bufSize, "%f", x);
    return;
  }
  if (digits < 4) digits = 4;
  if (digits > 7) digits = 7;
  char tmp[64];
  int n = 0;
  auto put = [&](char c) { if (n < 63) tmp[n++] = c; };
  if (x == 0) {
    put('0');
    put('.');
    for (int i = 0; i < digits - 1; ++i) put('0');
  } else {
    if (x < 0) { put('-'); x = -x; }
    int e = static_cast<int>(std::floor(std::log10(x)));
    if (mode == 2) e = static_cast<int>(std::floor(e / 3.0)) * 3;
    double m = x * std::pow(10.0, -e);
    if (mode == 2) {
      if (m >= 1000) {
        e += 3;
        m /= 1000;
      }
      if (m >= 100) {
        digits -= 2;
        put(char('0' + int(m / 100) % 10));
        put(char('0' + int(m / 10) % 10));
      } else if (m >= 10) {
        digits -= 1;
        put(char('0' + int(m / 10) % 10));
      }
    } else if (m >= 10) {
      e += 1;
      m /= 10;
    }
    int units = static_cast<int>(m) % 10;
    put(char('0' + units));
    put('.');
    double frac = m - std::floor(m);
    for (int i = 0; i < digits - 1; ++i) {
      frac *= 10;
      int d = static_cast<int>(frac);
      if (d > 9) d = 9;
      if (d < 0) d = 0;
      put(char('0' + d));
      frac -= d;
    }
    if (e != 0) {
      put('e');
      if (e < 0) put('-');
      char ed[16];
      std::snprintf(ed, sizeof ed, "%d", e < 0 ? -e : e);
      for (char* p = ed; *p; ++p) put(*p);
    }
  }
  tmp[n] = 0;
  std::snprintf(buf, bufSize, "%s", tmp);
}

// ---- TextBuffer -----------------------------------------------------------

TextBuffer::TextBuffer(uint32_t initialSize) : out_(&mem_), mem_(initialSize) {}

TextBuffer::TextBuffer(const TextBuffer& o) : out_(&mem_), mem_(o.mem_) {
  if (o.out_ != &o.mem_) out_ = o.out_;
}

TextBuffer& TextBuffer::operator=(const TextBuffer& o) {
  if (this == &o) return *this;
  mem_ = o.mem_;
  out_ = (o.out_ == &o.mem_) ? &mem_ : o.out_;
  return *this;
}

TextBuffer& TextBuffer::append(const char* text) {
  if (!text) return *this;
  uint32_t n = static_cast<uint32_t>(std::strlen(text));
  out_->write(text, n);
  if (n == 1 && text[0] == '\n') out_->flush();
  return *this;
}

TextBuffer& TextBuffer::append(const ByteString& s) {
  out_->write(s.c_str(), s.textLength());
  if (s.textLength() == 1 && s.c_str()[0] == '\n') out_->flush();
  return *this;
}

TextBuffer& TextBuffer::append(const void* data, uint32_t n) {
  if (data && n) out_->write(data, n);
  return *this;
}

TextBuffer& TextBuffer::append(const TextBuffer& other) {
  if (other.length()) out_->write(other.contents(), other.length());
  return *this;
}

TextBuffer& TextBuffer::appendChar(char c) {
  out_->write(&c, 1);
  if (c == '\n') out_->flush();
  return *this;
}

TextBuffer& TextBuffer::appendUInt64(uint64_t v) {
  char d[24];
  int n = 0;
  do {
    d[n++] = char('0' + v % 10);
    v /= 10;
  } while (v);
  char r[24];
  for (int i = 0; i < n; ++i) r[i] = d[n - 1 - i];
  out_->write(r, static_cast<uint32_t>(n));
  return *this;
}

TextBuffer& TextBuffer::appendUInt(uint32_t v) { return appendUInt64(v); }

TextBuffer& TextBuffer::appendInt64(int64_t v) {
  if (v < 0) {
    appendChar('-');
    return appendUInt64(0 - static_cast<uint64_t>(v));
  }
  return appendUInt64(static_cast<uint64_t>(v));
}

TextBuffer& TextBuffer::appendInt(int32_t v) { return appendInt64(v); }

TextBuffer& TextBuffer::appendIntPadded(int width, int64_t v) {
  if (width < 0) width = 0;
  if (width > 16) width = 16;
  uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  if (v < 0) appendChar('-');
  char d[24];
  int n = 0;
  do {
    d[n++] = char('0' + mag % 10);
    mag /= 10;
  } while (mag);
  for (int i = n; i < width; ++i) appendChar('0');
  char r[24];
  for (int i = 0; i < n; ++i) r[i] = d[n - 1 - i];
  out_->write(r, static_cast<uint32_t>(n));
  return *this;
}

TextBuffer& TextBuffer::appendFloat(int mode, int digits, double x) {
  char buf[80];
  formatFloat(buf, sizeof buf, x, digits, mode);
  out_->write(buf, static_cast<uint32_t>(std::strlen(buf)));
  return *this;
}

TextBuffer& TextBuffer::appendDouble(double x) { return appendFloat(0, 4, x); }

char* TextBuffer::writePointer(uint32_t room) {
  uint64_t need = uint64_t(mem_.position()) + room;
  if (need > 0x3FFFFFFFu || !mem_.ensureSize(static_cast<uint32_t>(need))) return nullptr;
  return reinterpret_cast<char*>(mem_.data()) + mem_.position();
}

void TextBuffer::advance(int32_t n) { mem_.seekRelative(n); }

const char* TextBuffer::c_str() {
  uint32_t position = mem_.position();
  if (position >= mem_.size()) {
    uint64_t grown = (uint64_t(position) + 1) * 2;
    if (grown > 0x7FFFFFFFu || !mem_.bytes().resize(static_cast<uint32_t>(grown))) return nullptr;
  }
  char zero = 0;
  mem_.write(&zero, 1);
  return reinterpret_cast<const char*>(mem_.data());
}

ByteString TextBuffer::str() const {
  ByteString r;
  r.assignBytes(contents(), length());
  return r;
}

}  // namespace TlxTl
