// Byte stream interfaces, the growable memory output stream, the binary
// encodings (fixed-size little-endian numbers, C texts, LEB128) and TextBuffer.
#pragma once

#include <cstdint>

#include "runtime/byte_array.h"
#include "runtime/byte_string.h"

namespace TlxTl {

// Common base of every stream: optional seeking.
class Stream {
 public:
  virtual ~Stream() = default;
  virtual bool isSeekable() { return false; }
  virtual void setPosition(int32_t) {}
  virtual void seekRelative(int32_t) {}
  virtual int32_t getPosition() { return 0; }
};

// Source of bytes. read returns the number of bytes read (0 at the end).
class InputStream : public virtual Stream {
 public:
  virtual uint32_t read(void* buffer, uint32_t n) = 0;
};

// Sink of bytes. write returns the number of bytes written.
class OutputStream : public virtual Stream {
 public:
  virtual uint32_t write(const void* data, uint32_t n) = 0;
  virtual void flush() {}
};

class IOStream : public InputStream, public OutputStream {};

// MemoryOutputStream: output into an owned array that grows as written
// (size becomes twice the bytes needed; capacity doubles until it fits).
class MemoryOutputStream : public OutputStream {
 public:
  explicit MemoryOutputStream(uint32_t initialSize = 0) : bytes_(initialSize) {}
  MemoryOutputStream(const MemoryOutputStream& o) : Stream(), OutputStream(), bytes_(o.bytes_),
                                                    position_(o.position_) {}
  MemoryOutputStream& operator=(const MemoryOutputStream& o) {
    bytes_ = o.bytes_;
    position_ = o.position_;
    return *this;
  }

  uint32_t write(const void* data, uint32_t n) override;
  bool isSeekable() override { return true; }
  void setPosition(int32_t p) override { position_ = static_cast<uint32_t>(p); }
  void seekRelative(int32_t d) override;
  int32_t getPosition() override { return static_cast<int32_t>(position_); }
  void flush() override {}

  // Data, or null when size is 0.
  uint8_t* data() { return bytes_.size() ? bytes_.data() : nullptr; }
  const uint8_t* data() const { return bytes_.size() ? bytes_.data() : nullptr; }
  uint32_t size() const { return bytes_.size(); }
  uint32_t capacity() const { return bytes_.capacity(); }
  uint32_t position() const { return position_; }
  // Grows size to at least n bytes (used for writing in place).
  bool ensureSize(uint32_t n);
  // The array itself (TextBuffer resizes it to terminate its text).
  ByteArray& bytes() { return bytes_; }

 private:
  ByteArray bytes_;
  uint32_t position_ = 0;
};

// Binary writers: one write call per item, results ignored. Fixed-size
// numbers are little-endian (the target's byte order).
void writeByte(OutputStream& s, uint8_t v);
void writeUInt16(OutputStream& s, uint16_t v);
void writeInt32(OutputStream& s, int32_t v);
void writeCString(OutputStream& s, const char* text);
void writeUleb32(OutputStream& s, uint32_t v);
void writeUleb64(OutputStream& s, uint64_t v);
void writeSleb32(OutputStream& s, int32_t v);
void writeSleb64(OutputStream& s, int64_t v);

// Binary readers: one read call per byte. A byte the stream cannot supply
// reads as 0, which ends any LEB128 number or text; `ok`, when given, is set
// false on such a short read. LEB128 groups beyond the result width are
// dropped.
uint8_t readByte(InputStream& s, bool* ok = nullptr);
bool readBool(InputStream& s, bool* ok = nullptr);
int16_t readInt16(InputStream& s, bool* ok = nullptr);
int32_t readInt32(InputStream& s, bool* ok = nullptr);
uint16_t readUleb16(InputStream& s, bool* ok = nullptr);
uint32_t readUleb32(InputStream& s, bool* ok = nullptr);
uint64_t readUleb64(InputStream& s, bool* ok = nullptr);
int16_t readSleb16(InputStream& s, bool* ok = nullptr);
int32_t readSleb32(InputStream& s, bool* ok = nullptr);
int64_t readSleb64(InputStream& s, bool* ok = nullptr);
// Reads up to a zero byte (or the end of the stream).
ByteString readCString(InputStream& s, bool* ok = nullptr);

// Formats x into buf (at least 64 bytes): mode 0 "%-*f" of the single-
// precision value, mode 1 scientific, mode 2 engineering notation.
void formatFloat(char* buf, uint32_t bufSize, double x, int digits, int mode);

// TextBuffer: text writer appending to an output stream, by default its own
// memory stream. A lone "\n" append flushes the stream.
class TextBuffer {
 public:
  explicit TextBuffer(uint32_t initialSize = 4096);
  TextBuffer(const TextBuffer& o);
  TextBuffer& operator=(const TextBuffer& o);
  virtual ~TextBuffer() = default;

  // Redirects appends to out (not owned); null restores the memory stream.
  void setOutput(OutputStream* out) { out_ = out ? out : &mem_; }
  OutputStream* output() { return out_; }

  TextBuffer& append(const char* text);
  TextBuffer& append(const ByteString& s);
  TextBuffer& append(const void* data, uint32_t n);
  TextBuffer& append(const TextBuffer& other);
  TextBuffer& appendChar(char c);
  TextBuffer& appendUInt(uint32_t v);
  TextBuffer& appendUInt64(uint64_t v);
  TextBuffer& appendInt(int32_t v);
  TextBuffer& appendInt64(int64_t v);
  // "-" for negatives, then at least `width` digits with leading zeros.
  TextBuffer& appendIntPadded(int width, int64_t v);
  TextBuffer& appendDouble(double x);
  TextBuffer& appendFloat(int mode, int digits, double x);

  // Contents of the own memory stream (null when empty) and its length.
  const char* contents() const {
    return mem_.size() ? reinterpret_cast<const char*>(mem_.data()) : nullptr;
  }
  uint32_t length() const { return mem_.position(); }
  // Free space for formatting in place: writePointer(n) guarantees n bytes.
  char* writePointer(uint32_t room);
  void advance(int32_t n);
  void clear() { mem_.setPosition(0); }
  // Stores and counts a terminating zero; returns the data. Call once.
  const char* c_str();
  // Copy of the contents as a string.
  ByteString str() const;

 private:
  OutputStream* out_;
  MemoryOutputStream mem_;
};

}  // namespace TlxTl
