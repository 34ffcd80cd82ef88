// The remote interface that the calling runtime drives, one operation per
// method id, in method order 1-6, 30-33, 7-19, 34, 20-25.
#pragma once

#include <stdint.h>

#include "host/kel_byte_string.h"
#include "host/kel_string.h"

struct KelCodecRecord {
  int32_t fourcc = 0;
  int32_t second = 0;
  uint32_t third = 0;
};

struct KelSizeRecord {
  int32_t width = 0, height = 0, resolution = 0;
};

struct KelSizePairRecord {
  int32_t width1 = 0, height1 = 0, width2 = 0, height2 = 0, resolution = 0;
};

class VideoRTPInterface {
 public:
  virtual bool GetInterfaceVersion(int32_t* version);
  virtual int32_t Reserved2() = 0;
  virtual bool Reserved3() = 0;
  virtual bool Reserved4() = 0;
  virtual bool GetCodecCount(int32_t* count) = 0;
  virtual bool GetCodec(int32_t index, KelCodecRecord* codec) = 0;
  virtual bool GetMaxSendingResolution(int32_t* resolution) = 0;
  virtual bool GetSizeByIndex(int32_t index, KelSizeRecord* size) = 0;
  virtual bool GetMaxReceivingResolution(int32_t* resolution) = 0;
  virtual bool GetSizePairByIndex(int32_t index, KelSizePairRecord* pair) = 0;
  virtual bool GetIntProperty(int32_t property, int32_t index, int32_t* value) = 0;
  virtual bool SetIntProperty(int32_t property, int32_t index, int32_t value) = 0;
  virtual bool GetStringProperty(int32_t property, int32_t index, Kel::String* value) = 0;
  virtual bool SetStringProperty(int32_t property, int32_t index, const Kel::String& value) = 0;
  virtual bool GetBinaryProperty(int32_t property, int32_t index, Kel::ByteString* value) = 0;
  virtual bool SetBinaryProperty(int32_t property, int32_t index, const Kel::ByteString& value) = 0;
  virtual bool RequestKeyFrame() = 0;
  virtual bool RequestRecoveryFrame(int32_t unused) = 0;
  virtual bool SetBitrate(int32_t bitrate) = 0;
  virtual bool SetFramerate(int32_t fps) = 0;
  virtual bool SetMaxPacketSize(int32_t bytes) = 0;
  virtual bool StartReceiving(int32_t fourcc, int32_t width, int32_t height) = 0;
  virtual void ReceiveRtpPacket(const Kel::ByteString& packet) = 0;
  virtual void ReceiveFrame(const Kel::ByteString& frame, int32_t timestamp) = 0;
  virtual bool StopReceiving() = 0;
  virtual bool StartSending(int32_t fourcc, int32_t unused, int32_t bitrate, int32_t width, int32_t height,
                            int32_t fps) = 0;
  virtual bool StopSending() = 0;
  virtual bool TextRequest(const Kel::String& text, Kel::String* answer) = 0;
  virtual bool Reserved24() = 0;
  virtual bool Reserved25() = 0;

 protected:
  ~VideoRTPInterface() = default;
};
