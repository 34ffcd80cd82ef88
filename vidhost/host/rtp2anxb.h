// Rtp2Anxb: RTP packets carrying H.264 (RFC 6184) back into Annex B access
// units, handed on at the packet with the marker bit.
#pragma once

#include <stdint.h>

#include "host/media_buffer.h"

class Rtp2Anxb {
 public:
  // An access unit that grows beyond this without a marker is dropped.
  static constexpr int32_t kMaxAccessUnit = 8 << 20;

  explicit Rtp2Anxb(MediaSink* output) : output_(output) {}
  ~Rtp2Anxb();
  Rtp2Anxb(const Rtp2Anxb&) = delete;
  Rtp2Anxb& operator=(const Rtp2Anxb&) = delete;
  void ProcessPacket(const uint8_t* packet, int32_t n);

 private:
  bool Append(const uint8_t* bytes, int32_t count, bool startCode, int header);

  MediaSink* output_;
  uint8_t* data_ = nullptr;
  int32_t capacity_ = 0;
  int32_t length_ = 0;
  uint32_t lastRtpTimestamp_ = 0;
  int64_t accumulated_ = 0;
  bool overflow_ = false;  // the current access unit was dropped
};
