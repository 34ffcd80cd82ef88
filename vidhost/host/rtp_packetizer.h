// RtpPacketizer: one Annex B access unit into RTP packets carrying H.264
// (RFC 6184: single NAL unit packets, STAP-A aggregation, FU-A fragments).
#pragma once

#include <stdint.h>

#include <vector>

#include "host/kel_platform.h"
#include "host/media_buffer.h"

class RtpPacketizer {
 public:
  static constexpr int kHeaderSize = 12;
  static constexpr int kPayloadType = 96;
  static constexpr int kInitialPacketSize = 400;
  // Smallest packet that leaves room for a one-byte FU-A fragment.
  static constexpr int kMinPacketSize = kHeaderSize + 3;

  explicit RtpPacketizer(MediaSink* output);
  RtpPacketizer(const RtpPacketizer&) = delete;
  RtpPacketizer& operator=(const RtpPacketizer&) = delete;
  // False (and the size unchanged) below kMinPacketSize.
  bool SetMtu(int packetSize);
  void Packetize(const uint8_t* data, int32_t length, int32_t ms, bool last);

  uint32_t MaxPayload() const { return maxPayload_; }
  uint32_t Ssrc() const { return ssrc_; }

 private:
  void SendNal(const uint8_t* nal, uint32_t n, bool marker);
  void Emit(const uint8_t* payload, uint32_t n, const uint8_t* fu, bool aggregate, bool marker);
  void WriteHeader(bool marker);
  void Send(uint32_t length);

  avhost::RecursiveMutex mutex_;
  uint16_t sequence_ = 0;
  uint32_t ssrc_;
  uint32_t maxPayload_ = kInitialPacketSize - kHeaderSize;
  std::vector<uint8_t> packet_;
  int32_t aggregated_ = 0;
  uint32_t rtpTimestamp_ = 0;
  MediaSink* output_;
};
