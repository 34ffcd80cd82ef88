// Kel::VideoRTPClient: the one-way calls of the video host to the runtime.
// Either call may come from any thread; each call's bytes are contiguous.
#pragma once

#include <stdint.h>

#include "host/kel_platform.h"
#include "host/kel_protocol.h"
#include "host/kel_record.h"
#include "host/transport.h"

namespace Kel {

class VideoRTPClient {
 public:
  VideoRTPClient();
  VideoRTPClient(const VideoRTPClient&) = delete;
  VideoRTPClient& operator=(const VideoRTPClient&) = delete;
  virtual void Call1(const uint8_t* packet, int32_t size);
  virtual void Call2(const uint8_t* frame, int32_t size, int32_t timestamp);
  virtual ~VideoRTPClient() = default;

  AVTransportWrapper& Transport() { return transport_; }

 private:
  AVTransportWrapper transport_;
  Protocol coder_;
  RecursiveMutex mutex_;
  Record call1_;
  Record call2_;
};

}  // namespace Kel
