// Buffered reader of the code stream: a window of fixed capacity over the
// JP2KCodeStm, big-endian reads and the marker tests the parsers use.
#pragma once

#include <cstdint>

#include "jpx/JP2KCodeStm.h"
#include "jpx/JP2KMem.h"

class JP2KDecDataMgr {
 public:
  // capacity: largest window; refills read up to the window's free room.
  void Init(JP2KCodeStm* stream, int32_t capacity);
  // 0 when n bytes are buffered at the read position; 5 when n exceeds the
  // capacity; 1 when the data end first.
  int32_t Require(int32_t n);
  int32_t Available() const { return end_ - pos_; }
  uint8_t PeekByte(int32_t i) const { return buf_[static_cast<size_t>(pos_ + i)]; }
  const uint8_t* Cursor() const { return buf_.data() + pos_; }
  // Reads n (1..4) buffered bytes big-endian; callers Require them first.
  uint32_t ReadBigEndian(int32_t n);
  // Moves forward n bytes (buffered or not); false when the data end first.
  bool Skip(int64_t n);
  // Appends up to n bytes to out; the count appended.
  int64_t ReadInto(JVec<uint8_t>& out, int64_t n);
  bool AtEnd();
  // Absolute stream position of the read pointer.
  int64_t Position() const { return bufStart_ + pos_; }
  bool IsSeekable() const { return seekAllowed_ && stream_->IsSeekable(); }
  void AllowSeek(bool on) { seekAllowed_ = on; }
  // Seeks to an absolute position (seekable streams only).
  bool SeekTo(int64_t position);
  int64_t MarkPosition() { return mark_ = Position(); }
  bool ReturnToMark() { return SeekTo(mark_); }
  // Marker tests; nothing consumed except by the Skip forms.
  bool AtSOT();
  bool AtEOC();
  bool AtSOTOrEOC();
  bool SkipSOP();
  bool SkipEPH();

 private:
  void Fill();
  JP2KCodeStm* stream_ = nullptr;
  JVec<uint8_t> buf_;
  int32_t cap_ = 0;
  int32_t pos_ = 0;
  int32_t end_ = 0;
  int64_t bufStart_ = 0;
  bool eof_ = false;
  bool seekAllowed_ = true;
  int64_t mark_ = 0;
};
