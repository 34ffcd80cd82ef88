/*
 * Decodes fax-coded bits into rows of packed pixels. decode turns the current row's run list into
 * bytes and calls nextRow when that list is used up; nextRow deals with ends of line and the stop
 * conditions, then has decodeOneD or decodeTwoD build the row through addRun. The two run lists
 * trade places after a clean row, so a finished row is both the output and the reference for the
 * next one. The bit reader supplies zeros after the input, and overrun_ tells the row decoders
 * when a code consumed some of them.
 */
#include "engine/store/dataio/ccitt.h"

#include <cstring>
#include <utility>

#include "engine/runtime/checked_size.h"
#include "engine/runtime/error.h"
#include "engine/store/dataio/ccitt_tables.h"
#include "engine/store/pdf/access.h"

namespace lumora {
namespace dataio {

using namespace ccitt;

namespace {

uint32_t validColumns(int32_t columns) {
  // A row of no pixels would be complete before reading any bit.
  if (columns < 1) throwRuntimeError(kErrBadData);
  return static_cast<uint32_t>(columns);
}

// Rounds up to whole bytes: 1728 columns give 1735 / 8 = 216, and 10 columns give 17 / 8 = 2.
uint32_t bytesPerRow(int32_t columns) {
  return static_cast<uint32_t>(checkedAddInt32(columns, 7).asSigned()) / 8;
}

}  // namespace

CCITTFaxFilter::CCITTFaxFilter(const BlockSourceRef& head, const Params& params)
    : Filter(head),
      p_(params),
      columns_(validColumns(params.columns)),
      rowBytes_(bytesPerRow(params.columns)),
      white_{columns_},
      a_(heap_),
      b_(heap_) {
  whiteTable_ = &whiteTable();
  blackTable_ = &blackTable();
  modeTable_ = &modeTable();
  restart();
}

void CCITTFaxFilter::restart() {
  coding_ = &a_;
  reference_ = &b_;
  coding_->count = 0;
  reference_->runs[0] = columns_;  // the all-white row above the first
  reference_->count = 1;
  bits_ = bitCount_ = padBits_ = 0;
  overrun_ = false;
  rowsDecoded_ = damagedTotal_ = damagedInARow_ = sinceOneD_ = 0;
  started_ = finished_ = false;
  outRuns_ = nullptr;
  outCount_ = outIndex_ = runLeft_ = runBit_ = acc_ = accBits_ = 0;
}

void CCITTFaxFilter::reset() {
  Filter::reset();
  restart();
}

// Buffered bytes go first; zeros are made up only when none are left and endFlag_ is set. padBits_
// counts them so that consume can tell when a code runs into them.
void CCITTFaxFilter::fillByte() {
  uint32_t byte = 0;
  for (;;) {
    if (in_ != inEnd_) {
      byte = *in_++;
      break;
    }
    if (endFlag_) {
      padBits_ += 8;
      break;
    }
    nextInputBlock();
  }
  bits_ = bits_ << 8 | byte;
  bitCount_ += 8;
}

uint32_t CCITTFaxFilter::realBits() {
  peek(16);
  return bitCount_ - padBits_;
}

uint32_t CCITTFaxFilter::leadingZeros() {
  uint32_t v = peek(16);
  uint32_t z = kLeadingZeros[v >> 8];
  if (z == 8) z += kLeadingZeros[v & 0xFF];
  return z;
}

// Moves to just after the next 1 bit that follows at least 11 zeros: for the bytes 00 1F it counts
// 8 + 3 zeros and stops after four bits of the second byte. Once fewer than 8 real bits remain it
// goes bit by bit, so that made-up zeros are not counted.
bool CCITTFaxFilter::findEndOfLine() {
  uint32_t zeros = 0;
  for (;;) {
    uint32_t real = realBits();
    if (real == 0) return false;
    if (real >= 8) {
      uint32_t v = peek(8);
      if (v == 0) {
        consume(8);
        if (zeros < 64) zeros += 8;
        continue;
      }
      uint32_t lz = kLeadingZeros[v];
      consume(lz + 1);
      if (zeros + lz >= 11) return true;
      zeros = 0;
    } else if (readBit() == 0) {
      if (zeros < 64) ++zeros;
    } else {
      if (zeros >= 11) return true;
      zeros = 0;
    }
  }
}

bool CCITTFaxFilter::finish() {
  finished_ = true;
  return false;
}

// Keeps even entries white and odd ones black. A run of the last entry's colour is added to that
// entry, as happens after pass mode; a row that starts black first gets a white entry of 0, so 5
// black pixels become {0, 5}.
void CCITTFaxFilter::addRun(uint32_t colour, uint32_t length) {
  if (length == 0) return;  // a zero run only switches the colour
  RunList& l = *coding_;
  uint32_t c = l.count;
  if (c > 0 && ((c - 1) & 1u) == colour) {
    l.runs[c - 1] += length;
    return;
  }
  for (uint32_t i = (c == 0 && colour == 1) ? 0 : 1; i < 2; ++i) {
    if (l.count == l.runs.count())
      l.runs.resizeKeeping(checkedAddSize(l.count, checkedAddSize(l.count / 2, 64).value).value);
    l.runs[l.count++] = i == 0 ? 0 : length;
  }
}

// Adds make-up codes until a terminating code ends the run: symbol 66 gives 64 * 3 = 192, and
// symbol 8 after it makes 200. Each part is checked against the room left before it is added, so
// the sum cannot wrap. The result is -2 when the first code switches to uncompressed mode.
int64_t CCITTFaxFilter::readRun(uint32_t colour, uint32_t room) {
  const CodeTable& t = colour ? *blackTable_ : *whiteTable_;
  uint32_t run = 0;
  for (;;) {
    uint32_t len;
    uint32_t s = t.lookup(peek(13), &len);
    if (s >= kRunEndOfLine) {
      if (s != kRunExtension || run != 0) return -1;  // an end-of-line stays unread
      consume(len);
      return overrun_ ? -1 : -2;
    }
    consume(len);
    if (overrun_) return -1;
    uint32_t add = s < kRunMakeUpFirst ? s : 64u * (s - 63u);
    if (add > room - run) return -1;
    run += add;
    if (s < kRunMakeUpFirst) return run;
  }
}

// Each code is a number of zeros and then a 1: 0001 is three white pixels and a black one, 000001
// is five white pixels alone. Six to ten zeros leave the mode after z - 6 white pixels, and the
// bit after the 1 is the next colour.
bool CCITTFaxFilter::uncompressed(uint32_t* pos, uint32_t* colour) {
  for (;;) {
    uint32_t z = leadingZeros();
    uint32_t p = *pos;
    if (z >= 11) return p == columns_;  // only an end-of-line may follow
    if (z <= 5) {
      uint32_t black = z < 5 ? 1 : 0;
      if (z + black > columns_ - p) return false;
      consume(z + 1);
      if (overrun_) return false;
      addRun(0, z);
      addRun(1, black);
      *pos = p + z + black;
      continue;
    }
    uint32_t w = z - 6;  // exit code, then the colour of the next run
    if (w > columns_ - p) return false;
    consume(z + 1);
    uint32_t next = readBit();
    if (overrun_) return false;
    addRun(0, w);
    *pos = p + w;
    *colour = next;
    return true;
  }
}

CCITTFaxFilter::RowResult CCITTFaxFilter::decodeOneD() {
  uint32_t pos = 0, colour = 0;
  while (pos < columns_) {
    int64_t run = readRun(colour, columns_ - pos);
    if (run == -2) {
      if (!uncompressed(&pos, &colour)) return kDamaged;
      continue;
    }
    if (run < 0) return kDamaged;
    addRun(colour, static_cast<uint32_t>(run));
    pos += static_cast<uint32_t>(run);
    colour ^= 1;
  }
  return kClean;
}

CCITTFaxFilter::RowResult CCITTFaxFilter::decodeTwoD() {
  const uint32_t* ref = reference_->runs.data();
  const uint32_t refCount = reference_->count;
  // Changing element i of the reference row ends its run i; the pixel there
  // is black for even i. e holds element j.
  uint32_t j = 0, e = ref[0];
  // Starting left of the row lets a change at column 0 of the reference row (a first run of 0)
  // still count as lying to the right of a0.
  int64_t a0 = -1;
  uint32_t colour = 0;
  for (;;) {
    uint32_t pos = a0 < 0 ? 0 : static_cast<uint32_t>(a0);
    if (pos >= columns_) return kClean;
    // a0 does not move left, so j only goes forward. When element j has the wrong colour, b1 is
    // the element after it; columns_ stands in for elements past the end.
    while (j < refCount && static_cast<int64_t>(e) <= a0) {
      if (++j < refCount) e += ref[j];
    }
    uint32_t b1, b2;
    if (j >= refCount) {
      b1 = b2 = columns_;
    } else if ((j & 1u) == colour) {
      b1 = e;
      b2 = j + 1 < refCount ? e + ref[j + 1] : columns_;
    } else {
      b1 = j + 1 < refCount ? e + ref[j + 1] : columns_;
      b2 = j + 2 < refCount ? b1 + ref[j + 2] : columns_;
    }
    uint32_t len;
    uint32_t s = modeTable_->lookup(peek(13), &len);
    if (s == kModeEndOfLine || s == kModeInvalid) return kDamaged;
    consume(len);
    if (overrun_) return kDamaged;
    if (s <= 6) {
      // Symbol 3 puts a1 exactly at b1; with b1 = 10, symbol 1 gives 8. The signed 64-bit sum lets
      // a position left of 0 show up as damage.
      int64_t a1 = static_cast<int64_t>(b1) + static_cast<int64_t>(s) - 3;
      if (a1 < pos || a1 > columns_) return kDamaged;
      addRun(colour, static_cast<uint32_t>(a1 - pos));
      a0 = a1;
      colour ^= 1;
    } else if (s == kModePass) {
      if (b2 < pos) return kDamaged;
      addRun(colour, b2 - pos);
      a0 = b2;
    } else if (s == kModeHorizontal) {
      int64_t r1 = readRun(colour, columns_ - pos);
      if (r1 < 0) return kDamaged;
      int64_t r2 = readRun(colour ^ 1, columns_ - pos - static_cast<uint32_t>(r1));
      if (r2 < 0) return kDamaged;
      addRun(colour, static_cast<uint32_t>(r1));
      addRun(colour ^ 1, static_cast<uint32_t>(r2));
      a0 = pos + r1 + r2;
    } else {
      if (!uncompressed(&pos, &colour)) return kDamaged;
      a0 = pos;
    }
  }
}

bool CCITTFaxFilter::nextRow() {
  if (finished_) return false;
  if (p_.rows > 0 && !p_.endOfBlock && rowsDecoded_ >= static_cast<uint32_t>(p_.rows))
    return finish();
  overrun_ = false;
  // The buffer is filled by whole bytes, so bitCount_ & 7 is the unread rest of the current byte.
  if (p_.encodedByteAlign && !p_.endOfLine) consume(bitCount_ & 7u);

  uint32_t eols = 0, tag = 1;
  if (damagedInARow_ > 0 || (!started_ && p_.endOfLine)) {
    if (!findEndOfLine()) return finish();
    eols = 1;
    if (p_.k > 0) tag = readBit();
  }
  // No run or mode code starts with 11 zeros, so this is fill, an end of line or the end of the
  // data, where findEndOfLine returns false. Two ends of line in succession close the data for K
  // below 0, six otherwise.
  while (peek(11) == 0) {
    if (!findEndOfLine()) return finish();
    ++eols;
    if (p_.k > 0) tag = readBit();
    if (p_.k < 0 ? eols >= 2 : eols >= 6) return finish();
  }
  if (eols >= 3 && p_.damagedRowsBeforeError > 0) return finish();
  // Without an end-of-line there is no tag bit: a 1-D row is followed by
  // K - 1 2-D rows.
  if (p_.k > 0 && eols == 0)
    tag = (started_ && sinceOneD_ + 1 < static_cast<uint32_t>(p_.k)) ? 0 : 1;
  started_ = true;
  sinceOneD_ = tag == 1 ? 0 : sinceOneD_ + 1;

  RowResult r;
  if (damagedInARow_ > 0 && p_.k > 0 && tag != 1) {
    r = kDamaged;  // a 2-D row cannot follow a damaged one
  } else {
    coding_->count = 0;
    r = (p_.k < 0 || (p_.k > 0 && tag == 0)) ? decodeTwoD() : decodeOneD();
    if (overrun_) r = kDamaged;
  }

  if (r == kClean) {
    // outRuns_ then points into the reference list, which decoding the next row only reads; addRun
    // may move the storage of the other list.
    std::swap(coding_, reference_);
    damagedInARow_ = 0;
    ++rowsDecoded_;
    outRuns_ = reference_->runs.data();
    outCount_ = reference_->count;
    outIndex_ = 0;
    return true;
  }
  if (p_.rows <= 0) return finish();
  ++damagedTotal_;
  ++damagedInARow_;
  // Going on needs an end of line to resume at, so with K below 0 or without EndOfLine the first
  // damaged row ends the output, whatever the budget.
  if (static_cast<int64_t>(damagedTotal_) > p_.damagedRowsBeforeError || p_.k < 0 ||
      !p_.endOfLine)
    return finish();
  ++rowsDecoded_;
  if (damagedInARow_ == 1) {
    outRuns_ = reference_->runs.data();  // the last clean row again
    outCount_ = reference_->count;
  } else {
    outRuns_ = white_;
    outCount_ = 1;
  }
  outIndex_ = 0;
  return true;
}

// A call may stop in the middle of a row or run; runLeft_, runBit_ and the bits gathered in acc_
// carry over to the next call.
uint32_t CCITTFaxFilter::decode(uint8_t* out, uint32_t max) {
  uint32_t n = 0;
  while (n < max) {
    if (runLeft_ == 0) {
      while (outIndex_ < outCount_ && outRuns_[outIndex_] == 0) ++outIndex_;
      if (outIndex_ < outCount_) {
        runLeft_ = outRuns_[outIndex_];
        uint32_t black = outIndex_ & 1u;
        runBit_ = p_.blackIs1 ? black : black ^ 1;
        ++outIndex_;
      } else if (accBits_ > 0) {
        out[n++] = static_cast<uint8_t>(acc_ << (8 - accBits_));  // fill bits are 0
        acc_ = accBits_ = 0;
        continue;
      } else {
        if (!nextRow()) {
          endFlag_ = 1;
          return n;
        }
        continue;
      }
    }
    // Whole bytes of one colour skip the bit path: a run of 20 writes 2 bytes and leaves 4 pixels.
    if (accBits_ == 0 && runLeft_ >= 8) {
      uint32_t bytes = runLeft_ / 8;
      if (bytes > max - n) bytes = max - n;
      std::memset(out + n, runBit_ ? 0xFF : 0x00, bytes);
      n += bytes;
      runLeft_ -= bytes * 8;
      continue;
    }
    uint32_t take = 8 - accBits_;
    if (take > runLeft_) take = runLeft_;
    acc_ = (acc_ << take) | (runBit_ ? (1u << take) - 1 : 0);
    accBits_ += take;
    runLeft_ -= take;
    if (accBits_ == 8) {
      out[n++] = static_cast<uint8_t>(acc_);
      acc_ = accBits_ = 0;
    }
  }
  return n;
}

void makeCCITTFaxFilter(BlockSourceRef* head, const pdf::ObjectHandle& parms, bool, void*) {
  CCITTFaxFilter::Params p;
  if (parms.type() != pdf::kNull) {
    if (parms.type() != pdf::kDictionary) throwRuntimeError(kErrBadData);
    namespace D = pdf::Dictionary;
    p.k = D::getIntegerOr(parms, "K", p.k);
    p.endOfLine = D::getBoolean(parms, "EndOfLine", p.endOfLine) != 0;
    p.encodedByteAlign = D::getBoolean(parms, "EncodedByteAlign", p.encodedByteAlign) != 0;
    p.columns = D::getIntegerOr(parms, "Columns", p.columns);
    p.rows = D::getIntegerOr(parms, "Rows", p.rows);
    p.endOfBlock = D::getBoolean(parms, "EndOfBlock", p.endOfBlock) != 0;
    p.blackIs1 = D::getBoolean(parms, "BlackIs1", p.blackIs1) != 0;
    p.damagedRowsBeforeError =
        D::getIntegerOr(parms, "DamagedRowsBeforeError", p.damagedRowsBeforeError);
  }
  // *head is replaced only once the filter exists, so an exception from the constructor leaves the
  // caller's source as it was.
  Heap* heap = head->heap();
  BlockSourceRef f(heap->create<CCITTFaxFilter>(*head, p), heap);
  *head = f;
}

}  // namespace dataio
}  // namespace lumora
