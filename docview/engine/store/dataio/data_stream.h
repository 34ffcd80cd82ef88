// Buffered byte reader over blocks with an absolute read position:
// single bytes, exact runs, contiguous windows across blocks, big-endian
// fields, forward search and (random-access kind) seeking. One thread at a
// time; not copyable.
#pragma once

#include <cstdint>

#include "engine/store/dataio/source.h"

namespace lumora {
namespace dataio {

// Character classes of PDF syntax, indexed by byte value.
extern const int8_t kCharClass[256];
enum : uint8_t {
  kClassWhite = 0x01,
  kClassDelimiter = 0x02,
  kClassNotDigit = 0x04,
  kClassNotHexOrWhite = 0x08,
  kClassStringSpecial = 0x10,
  kClassOctal = 0x20,
  kClassEndOfLine = 0x40,
};

struct Window {
  const uint8_t* ptr;
  uint32_t count;
};

class DataStream {
 public:
  DataStream(Heap* heap, int32_t start);
  virtual ~DataStream();
  DataStream(const DataStream&) = delete;
  DataStream& operator=(const DataStream&) = delete;

  // Bytes passed over without reading; 0 means blocks are fetched instead.
  virtual int32_t skip(int32_t /*count*/) { return 0; }
  virtual BlockRef fetchBlock() = 0;

  // Makes the read position lie inside the bytes in view. False at the end
  // of data, or runtime error 2 there when required.
  bool ensureData(bool required);
  void advanceBlock();
  bool prefetchNextBlock();
  void dropBuffers();

  // Next byte; runtime error 2 at the end.
  uint8_t readByte() {
    if (position_ >= blockEnd_) ensureData(true);
    ++position_;
    return *readPtr_++;
  }
  // Next byte without consuming it, or -1 at the end.
  int peekByte() {
    if (position_ >= blockEnd_ && !ensureData(false)) return -1;
    return *readPtr_;
  }
  // Consumes n bytes that the last peek showed (n <= bytes in view).
  void consume(uint32_t n) {
    readPtr_ += n;
    position_ += static_cast<int32_t>(n);
  }
  // Moves the read position forward by n, loading nothing yet.
  void advance(uint32_t n);
  // Copies n bytes; runtime error 2 when the data ends first.
  void readBytes(uint8_t* dst, uint32_t n);
  // Big-endian unsigned fields of the given byte widths (<= 0 reads nothing,
  // gives 0); runtime error 2 when the data ends inside a field.
  void readBigEndianFields(uint32_t* values, const int8_t* widths, int count);
  // n bytes at the position made contiguous; the count may exceed n and is
  // below n only at the end of data (0 when nothing is left).
  Window peekContiguous(uint32_t n);
  // Pointer to n contiguous bytes; runtime error 2 when fewer remain.
  const uint8_t* readExact(uint32_t n);
  // Length of the contiguous run of at least min(m, available) bytes that
  // extends to the first byte whose class & mask is non-zero.
  uint32_t scanUntilClass(const uint8_t** out, uint32_t m, uint8_t mask);
  // 1 and the position just past the match when text lies wholly within the
  // next window bytes; else 0 with the position past every byte tested.
  int findString(const char* text, int32_t window);

  int32_t position() const { return position_; }
  Heap* heap() const { return heap_; }

 protected:
  Heap* heap_;
  int32_t position_;
  int32_t blockEnd_;
  const uint8_t* readPtr_ = nullptr;
  const uint8_t* endPtr_ = nullptr;
  BlockRef current_;
  BlockRef next_;
  uint8_t* gather_ = nullptr;
  uint32_t gatherSize_ = 0;
  uint32_t gatherCapacity_ = 0;
  bool gathering_ = false;
  uint32_t gathered_ = 0;
  bool atEnd_ = false;

 private:
  void reserveGather(uint32_t n);
  void freeGather();
};

// Reads a block source front to back. Cannot seek; after a fetch throws,
// the next fetch resets the source first.
class SourceDataStream final : public DataStream {
 public:
  explicit SourceDataStream(BlockSourceRef source) : DataStream(source.heap(), 0), source_(source) {}
  BlockRef fetchBlock() override;

 private:
  BlockSourceRef source_;
  bool resetPending_ = false;
};

// Reads a random-access source from any position.
class RandomAccessDataStream final : public DataStream {
 public:
  explicit RandomAccessDataStream(RandomAccessSourceRef source)
      : DataStream(source.heap(), 0), source_(source) {}
  ~RandomAccessDataStream() override;
  int32_t skip(int32_t count) override {
    fetchPosition_ += count;
    return count;
  }
  BlockRef fetchBlock() override;
  // Moves the read position to p; runtime error 2 for a negative p.
  void seek(int32_t p);
  RandomAccessSource* source() const { return source_.get(); }

 private:
  RandomAccessSourceRef source_;
  int32_t fetchPosition_ = 0;
};

// Bits of a data stream, most significant first.
class BitReader {
 public:
  explicit BitReader(DataStream* s) : stream_(s) {}
  // Next n (<= 32) bits; runtime error 2 at the end.
  uint32_t readBits(int n);
  // The next value of bits (1..32) bits mapped linearly onto [min, max]
  // (16.16): 0 gives min, all ones gives max; values of 16 bits and more
  // keep their top 15 bits. Runtime error 2 at the end.
  int32_t readScaled(int bits, int32_t min, int32_t max);
  // Moves to the next byte boundary, consuming a partly read byte.
  void align() {
    if (bitsLeft_ != 0) stream_->consume(1);
    bitsLeft_ = 0;
  }
  // True when no bit is left: no partly read byte and no byte in the stream.
  bool atEnd() { return bitsLeft_ == 0 && stream_->peekByte() < 0; }

 private:
  int bitsLeft_ = 0;
  uint8_t byte_ = 0;
  DataStream* stream_;
};

// Lexer helpers shared by the parser, the cross-reference reader and the
// repair scan: skip white space and "%" comments; skip to and over one end
// of line (CR LF counts as one).
void skipWhitespaceAndComments(DataStream* s);
void skipWhitespace(DataStream* s);
void skipLine(DataStream* s);

}  // namespace dataio
}  // namespace lumora
