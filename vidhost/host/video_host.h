// VideoHost: the video host's answer to the calling runtime's 30 remote
// operations. Every operation runs on the connection thread; the producer
// and consumer take their own locks. Encoded frames leave as call 2,
// RTP packets (of the packetiser, which nothing feeds) as call 1.
#pragma once

#include <stdint.h>

#include <atomic>

#include "host/consumer.h"
#include "host/producer.h"
#include "host/quality_manager.h"
#include "host/rtp2anxb.h"
#include "host/rtp_packetizer.h"
#include "host/video_rtp_client.h"
#include "host/video_rtp_interface.h"

// Each encoded frame with the low 32 bits of its timestamp, as call 2.
class EncodedFrameSink : public MediaSink {
 public:
  explicit EncodedFrameSink(Kel::VideoRTPClient* client) : client_(client) {}
  bool Write(MediaBuffer* frame) override;

 private:
  Kel::VideoRTPClient* client_;
};

// Each RTP packet as call 1.
class RtpPacketSink : public MediaSink {
 public:
  explicit RtpPacketSink(Kel::VideoRTPClient* client) : client_(client) {}
  bool Write(MediaBuffer* packet) override;

 private:
  Kel::VideoRTPClient* client_;
};

// Access units into the packetiser, each its last packet.
class PacketizerInputSink : public MediaSink {
 public:
  explicit PacketizerInputSink(RtpPacketizer* packetizer) : packetizer_(packetizer) {}
  bool Write(MediaBuffer* frame) override;

 private:
  RtpPacketizer* packetizer_;
};

// The packetiser's packets, with timestamp 0, to the packet sink.
class PacketizerOutputSink : public MediaSink {
 public:
  explicit PacketizerOutputSink(MediaSink* target) : target_(target) {}
  bool Write(MediaBuffer* packet) override;

 private:
  MediaSink* target_;
};

class VideoHost : public VideoRTPInterface {
 public:
  static constexpr int32_t kFourccH264 = 0x34363248;
  // Largest picture side accepted from the runtime.
  static constexpr int32_t kMaxPictureSide = 2048;

  // The client is borrowed for the host's life.
  explicit VideoHost(Kel::VideoRTPClient* client);
  virtual ~VideoHost() = default;
  VideoHost(const VideoHost&) = delete;
  VideoHost& operator=(const VideoHost&) = delete;

  int32_t Reserved2() override;
  bool Reserved3() override;
  bool Reserved4() override;
  bool GetCodecCount(int32_t* count) override;
  bool GetCodec(int32_t index, KelCodecRecord* codec) override;
  bool GetMaxSendingResolution(int32_t* resolution) override;
  bool GetSizeByIndex(int32_t index, KelSizeRecord* size) override;
  bool GetMaxReceivingResolution(int32_t* resolution) override;
  bool GetSizePairByIndex(int32_t index, KelSizePairRecord* pair) override;
  bool GetIntProperty(int32_t property, int32_t index, int32_t* value) override;
  bool SetIntProperty(int32_t property, int32_t index, int32_t value) override;
  bool GetStringProperty(int32_t property, int32_t index, Kel::String* value) override;
  bool SetStringProperty(int32_t property, int32_t index, const Kel::String& value) override;
  bool GetBinaryProperty(int32_t property, int32_t index, Kel::ByteString* value) override;
  bool SetBinaryProperty(int32_t property, int32_t index, const Kel::ByteString& value) override;
  bool RequestKeyFrame() override;
  bool RequestRecoveryFrame(int32_t unused) override;
  bool SetBitrate(int32_t bitrate) override;
  bool SetFramerate(int32_t fps) override;
  bool SetMaxPacketSize(int32_t bytes) override;
  bool StartReceiving(int32_t fourcc, int32_t width, int32_t height) override;
  void ReceiveRtpPacket(const Kel::ByteString& packet) override;
  void ReceiveFrame(const Kel::ByteString& frame, int32_t timestamp) override;
  bool StopReceiving() override;
  bool StartSending(int32_t fourcc, int32_t unused, int32_t bitrate, int32_t width, int32_t height,
                    int32_t fps) override;
  bool StopSending() override;
  bool TextRequest(const Kel::String& text, Kel::String* answer) override;
  bool Reserved24() override;
  bool Reserved25() override;

  // The codec speed of the next StartSending; any thread.
  void SetSpeed(int8_t speed) { speed_.store(speed, std::memory_order_relaxed); }
  int8_t Speed() const { return speed_.load(std::memory_order_relaxed); }

  Producer& producer() { return producer_; }
  Consumer& consumer() { return consumer_; }
  const QualityManager& quality() const { return quality_; }

 private:
  // The smaller of fps and the configured cap of the size (0, logged, for
  // a size without a cap).
  int32_t FramerateCap(int32_t width, int32_t height, int32_t fps) const;

  RtpPacketSink rtpPacketSink_;
  EncodedFrameSink encodedFrameSink_;
  Consumer consumer_;
  DepacketizerOutputSink depacketizerOutput_;
  Rtp2Anxb depacketizer_;
  DepacketizerInputSink depacketizerInput_;
  PacketizerOutputSink packetizerOutput_;
  RtpPacketizer packetizer_;
  PacketizerInputSink packetizerInput_;
  Producer producer_;
  std::atomic<int8_t> speed_{9};
  QualityManager quality_;
};
