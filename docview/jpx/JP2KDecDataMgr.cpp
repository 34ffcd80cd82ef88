/*
 * Keeps a window of the stream in buf_: the bytes from pos_ to end_ are unread, and buf_[0] lies
 * at stream position bufStart_. Require() brings bytes in, the peeks and reads then work on the
 * window, and Skip() and SeekTo() move within it or discard it. A refill moves the unread bytes,
 * so a pointer from Cursor() must not be kept across a call that can refill.
 */
#include "jpx/JP2KDecDataMgr.h"

#include <cstring>

void JP2KDecDataMgr::Init(JP2KCodeStm* stream, int32_t capacity) {
  stream_ = stream;
  cap_ = capacity;
  buf_.assign(static_cast<size_t>(capacity), 0);
  pos_ = end_ = 0;
  bufStart_ = stream->GetCurPos();
  eof_ = false;
}

void JP2KDecDataMgr::Fill() {
  if (pos_ > 0) {
    int32_t left = end_ - pos_;
    if (left > 0) std::memmove(buf_.data(), buf_.data() + pos_, static_cast<size_t>(left));
    // Raising bufStart_ by what pos_ loses keeps Position() unchanged. With pos_ 900 and end_
    // 1000, 100 bytes move to the front and bufStart_ grows by 900.
    bufStart_ += pos_;
    end_ = left;
    pos_ = 0;
  }
  while (!eof_ && end_ < cap_) {
    int32_t n = stream_->read(buf_.data() + end_, cap_ - end_);
    // A read error counts as the end of the data. The flag stays set until Init() or a seek
    // outside the window.
    if (n <= 0) {
      eof_ = true;
      break;
    }
    end_ += n;
  }
}

int32_t JP2KDecDataMgr::Require(int32_t n) {
  if (n < 0) return 1;
  // Tested before eof_, because bytes already buffered remain readable after the stream has ended.
  if (end_ - pos_ >= n) return 0;
  if (n > cap_) return 5;
  if (eof_) return 1;
  Fill();
  return end_ - pos_ >= n ? 0 : 1;
}

uint32_t JP2KDecDataMgr::ReadBigEndian(int32_t n) {
  if (n <= 0 || n > 4) return 0;
  // Running out of data is raised as error 10 and not returned, so callers that want a code of
  // their own call Require() first.
  if (Require(n) != 0) JP2KRaise(10, kJP2KFileDataMgr, 301);
  uint32_t v = 0;
  for (int32_t i = 0; i < n; ++i) v = (v << 8) | buf_[static_cast<size_t>(pos_ + i)];
  pos_ += n;
  return v;
}

bool JP2KDecDataMgr::Skip(int64_t n) {
  if (n < 0) return false;
  int64_t buffered = end_ - pos_;
  if (n <= buffered) {
    pos_ += static_cast<int32_t>(n);
    return true;
  }
  int64_t target = Position() + n;
  if (IsSeekable()) return SeekTo(target) && !(AtEnd() && Position() < target);
  n -= buffered;
  pos_ = end_;
  while (n > 0) {
    // Asking for one byte refills the whole window, so the loop advances by up to a window per
    // turn.
    if (Require(1) != 0) return false;
    int64_t take = end_ - pos_;
    if (take > n) take = n;
    pos_ += static_cast<int32_t>(take);
    n -= take;
  }
  return true;
}

int64_t JP2KDecDataMgr::ReadInto(JVec<uint8_t>& out, int64_t n) {
  int64_t got = 0;
  while (got < n) {
    if (end_ - pos_ == 0 && Require(1) != 0) break;
    int64_t take = end_ - pos_;
    if (take > n - got) take = n - got;
    // The limit is on the total size of out, including what it held before the call.
    if (static_cast<int64_t>(out.size()) + take > kJP2KMaxBlock) JP2KRaise(14, kJP2KFileDataMgr, 302);
    out.insert(out.end(), buf_.begin() + pos_, buf_.begin() + pos_ + take);
    pos_ += static_cast<int32_t>(take);
    got += take;
  }
  return got;
}

bool JP2KDecDataMgr::AtEnd() { return Require(1) != 0; }

bool JP2KDecDataMgr::SeekTo(int64_t position) {
  if (position < 0) return false;
  // The end of the window counts as inside. Such moves need no stream call, so they work on
  // streams that cannot seek.
  if (position >= bufStart_ && position <= bufStart_ + end_) {
    pos_ = static_cast<int32_t>(position - bufStart_);
    return true;
  }
  // Asks the stream itself: AllowSeek() steers Skip() but is not consulted here.
  if (!stream_->IsSeekable()) return false;
  int64_t r = stream_->seek(1, position);
  if (r != position) return false;
  bufStart_ = position;
  pos_ = end_ = 0;
  eof_ = false;
  return true;
}

bool JP2KDecDataMgr::AtSOT() { return Require(2) == 0 && PeekByte(0) == 0xFF && PeekByte(1) == 0x90; }

bool JP2KDecDataMgr::AtEOC() {
  // Fewer than two bytes left counts as the end of the code stream, so a stream without an EOC
  // marker still ends.
  if (Require(2) != 0) return true;
  return PeekByte(0) == 0xFF && PeekByte(1) == 0xD9;
}

bool JP2KDecDataMgr::AtSOTOrEOC() {
  if (Require(2) != 0) return true;
  return PeekByte(0) == 0xFF && (PeekByte(1) == 0x90 || PeekByte(1) == 0xD9);
}

bool JP2KDecDataMgr::SkipSOP() {
  if (Require(6) != 0 || PeekByte(0) != 0xFF || PeekByte(1) != 0x91) return false;
  // The marker, its length field and the packet number take two bytes each.
  pos_ += 6;
  return true;
}

bool JP2KDecDataMgr::SkipEPH() {
  if (Require(2) != 0 || PeekByte(0) != 0xFF || PeekByte(1) != 0x92) return false;
  pos_ += 2;
  return true;
}
