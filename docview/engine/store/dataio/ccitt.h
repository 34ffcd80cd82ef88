// CCITT fax decode filter: one-dimensional (Modified Huffman), two-
// dimensional (Modified READ) and Group 4 coding with uncompressed mode,
// delivered as packed rows of (Columns + 7) / 8 bytes.
#pragma once

#include "engine/runtime/containers.h"
#include "engine/store/dataio/filter.h"

namespace lumora {
namespace dataio {

namespace ccitt {
struct CodeTable;
}

// Rows are decoded into run lists (white first, alternating) one at a time
// as output is asked for. Damaged rows never raise: within the damaged-row
// budget they repeat the last clean row or come out white, otherwise the
// output ends after the last good row. The end flag only says the input is
// used up; the output ends when decode returns 0 (endIsFinal answers 0).
class CCITTFaxFilter final : public Filter {
 public:
  struct Params {
    int32_t k = 0;
    bool endOfLine = false;
    bool encodedByteAlign = false;
    int32_t columns = 1728;
    int32_t rows = 0;
    bool endOfBlock = true;
    bool blackIs1 = false;
    int32_t damagedRowsBeforeError = 0;
  };

  // Runtime error 2 when Columns is below 1, 6 when Columns + 7 overflows;
  // 0 when the run lists cannot be had.
  CCITTFaxFilter(const BlockSourceRef& head, const Params& params);

  void reset() override;
  uint32_t decode(uint8_t* buffer, uint32_t max) override;
  int endIsFinal() override { return 0; }
  uint32_t ownMemory() const override { return 184; }

  uint32_t rowBytes() const { return rowBytes_; }

 private:
  // A row of runs; entries alternate white, black, ... from the left edge.
  struct RunList {
    explicit RunList(Heap* heap) : runs(heap->owner, heap, 64) {}
    HeapBuffer<uint32_t> runs;
    uint32_t count = 0;
  };

  enum RowResult { kClean, kDamaged };

  void restart();
  // Bit reader over the input; past its end zero bits are supplied.
  void fillByte();
  uint32_t peek(uint32_t n) {
    while (bitCount_ < n) fillByte();
    return (bits_ >> (bitCount_ - n)) & ((1u << n) - 1);
  }
  void consume(uint32_t n) {
    bitCount_ -= n;
    if (bitCount_ < padBits_) {
      padBits_ = bitCount_;
      overrun_ = true;
    }
  }
  uint32_t readBit() {
    uint32_t b = peek(1);
    consume(1);
    return b;
  }
  uint32_t realBits();
  bool findEndOfLine();
  uint32_t leadingZeros();

  // Decodes the next row into the output run list; false at the end.
  bool nextRow();
  bool finish();
  RowResult decodeOneD();
  RowResult decodeTwoD();
  // One run of a colour (make-up codes and a terminating code) that must
  // fit in the room left; -1 when damaged.
  int64_t readRun(uint32_t colour, uint32_t room);
  // Uncompressed mode from *pos; sets *colour for the run after it.
  bool uncompressed(uint32_t* pos, uint32_t* colour);
  void addRun(uint32_t colour, uint32_t length);

  Params p_;
  uint32_t columns_;
  uint32_t rowBytes_;
  uint32_t white_[1];  // a row of one white run
  const ccitt::CodeTable* whiteTable_;
  const ccitt::CodeTable* blackTable_;
  const ccitt::CodeTable* modeTable_;

  uint32_t bits_ = 0;
  uint32_t bitCount_ = 0;
  uint32_t padBits_ = 0;  // zero bits supplied past the end, still in the buffer
  bool overrun_ = false;  // a code used bits past the end of the input

  RunList a_, b_;
  RunList* coding_ = &a_;
  RunList* reference_ = &b_;

  uint32_t rowsDecoded_ = 0;
  uint32_t damagedTotal_ = 0;
  uint32_t damagedInARow_ = 0;
  uint32_t sinceOneD_ = 0;  // rows since the last 1-D row (K > 0)
  bool started_ = false;
  bool finished_ = false;

  const uint32_t* outRuns_ = nullptr;
  uint32_t outCount_ = 0;
  uint32_t outIndex_ = 0;
  uint32_t runLeft_ = 0;
  uint32_t runBit_ = 0;
  uint32_t acc_ = 0;
  uint32_t accBits_ = 0;
};

// Registry factory: DecodeParms null or a dictionary of K, EndOfLine,
// EncodedByteAlign, Columns, Rows, EndOfBlock, BlackIs1 and
// DamagedRowsBeforeError; runtime error 2 for another type or an entry of
// the wrong type, and as the constructor says.
void makeCCITTFaxFilter(BlockSourceRef* head, const pdf::ObjectHandle& parms, bool abbreviations,
                        void* extra);

}  // namespace dataio
}  // namespace lumora
