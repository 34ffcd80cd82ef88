// Where the RTP packetiser sends packets and the depacketiser access units.
#pragma once

#include <stdint.h>

class RtpSink {
 public:
  virtual void Write(const uint8_t* bytes, int32_t length, int64_t timestampMs) = 0;

 protected:
  ~RtpSink() = default;
};
