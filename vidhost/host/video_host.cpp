/*
 * Answers the runtime's remote operations by checking their arguments and passing them to a
 * producer for sending and a consumer for receiving. Encoded frames go from the producer through
 * encodedFrameSink_ to the client. Incoming RTP packets pass through the depacketiser into the
 * consumer, while whole frames go to the consumer directly. Sending and receiving are started in
 * the same order: format first, then settings where there are any, then Start. The capability
 * queries are answered from constants, the configuration and quality_.
 */
#include "host/video_host.h"

#include <android/log.h>
#include <string.h>

#include "host/configurations.h"

namespace {

constexpr const char* kTag = "VideoHost";

bool ValidPictureSize(int32_t w, int32_t h) {
  return w > 0 && h > 0 && w <= VideoHost::kMaxPictureSide && h <= VideoHost::kMaxPictureSide;
}

// Stores a word in little-endian order whatever the processor; index counts words, not bytes. Word
// 7 with value 600 (0x258) puts 58 02 00 00 at bytes 28 to 31. The callers size the string first.
void PutWord(Kel::ByteString* value, int32_t index, int32_t word) {
  const uint32_t u = static_cast<uint32_t>(word);
  const uint8_t b[4] = {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
  value->Write(index * 4, b, 4);
}

// The index of the two size queries, 0 to 2. Both halves of a row hold the same size, so
// GetSizeByIndex can read the first half alone.
const KelSizePairRecord kSizes[3] = {
    {160, 120, 160, 120, 1},
    {320, 240, 320, 240, 2},
    {640, 480, 640, 480, 3},
};

}  // namespace

// A frame too large for the call's signed length is dropped, and the result is still true, so the
// sender of the frame does not see a failure. The timestamp is cut to 32 bits: 2147483648 arrives
// as -2147483648.
bool EncodedFrameSink::Write(MediaBuffer* frame) {
  if (frame->Size() <= INT32_MAX) {
    client_->Call2(frame->Data(), static_cast<int32_t>(frame->Size()), static_cast<int32_t>(frame->timestamp));
  }
  return true;
}

bool RtpPacketSink::Write(MediaBuffer* packet) {
  if (packet->Size() <= INT32_MAX) client_->Call1(packet->Data(), static_cast<int32_t>(packet->Size()));
  return true;
}

bool PacketizerInputSink::Write(MediaBuffer* frame) {
  if (frame->Size() <= INT32_MAX) {
    packetizer_->Packetize(frame->Data(), static_cast<int32_t>(frame->Size()), static_cast<int32_t>(frame->timestamp),
                           true);
  }
  return true;
}

// The zero timestamp is set on a local view, so the packet passed in keeps its own. The view ends
// with this call, so the target must not hold on to it.
bool PacketizerOutputSink::Write(MediaBuffer* packet) {
  MediaBufferView view(packet->Data(), packet->Size());
  view.timestamp = 0;
  return target_->Write(&view);
}

// Members are built in the order the class declares them, not the order written here. That order
// puts each sink or stage after the one it points to, and destruction runs in reverse, so a
// pointer never outlives its target. Keep it when adding a member.
VideoHost::VideoHost(Kel::VideoRTPClient* client)
    : rtpPacketSink_(client),
      encodedFrameSink_(client),
      depacketizerOutput_(&consumer_),
      depacketizer_(&depacketizerOutput_),
      depacketizerInput_(&depacketizer_),
      packetizerOutput_(&rtpPacketSink_),
      packetizer_(&packetizerOutput_),
      packetizerInput_(&packetizer_),
      producer_(&encodedFrameSink_) {
  quality_.ApplyDefaults();
}

int32_t VideoHost::Reserved2() { return 0; }
bool VideoHost::Reserved3() { return true; }
bool VideoHost::Reserved4() { return true; }

bool VideoHost::GetCodecCount(int32_t* count) {
  *count = 1;
  return true;
}

// Index 0 is the one codec that GetCodecCount announces.
bool VideoHost::GetCodec(int32_t index, KelCodecRecord* codec) {
  if (index != 0) return false;
  codec->fourcc = kFourccH264;
  codec->second = 1;
  codec->third = 1;
  return true;
}

bool VideoHost::GetMaxSendingResolution(int32_t* resolution) { return quality_.GetMaxSendingResolution(resolution); }

bool VideoHost::GetMaxReceivingResolution(int32_t* resolution) {
  return quality_.GetMaxReceivingResolution(resolution);
}

bool VideoHost::GetSizeByIndex(int32_t index, KelSizeRecord* size) {
  if (index < 0 || index > 2) return false;
  size->width = kSizes[index].width1;
  size->height = kSizes[index].height1;
  size->resolution = kSizes[index].resolution;
  return true;
}

bool VideoHost::GetSizePairByIndex(int32_t index, KelSizePairRecord* pair) {
  if (index < 0 || index > 2) return false;
  *pair = kSizes[index];
  return true;
}

// Properties 0 and 2 read as 1 at index 0; any other combination fails and leaves value untouched.
bool VideoHost::GetIntProperty(int32_t property, int32_t index, int32_t* value) {
  if (index != 0 || (property != 0 && property != 2)) return false;
  *value = 1;
  return true;
}

bool VideoHost::SetIntProperty(int32_t, int32_t, int32_t) { return false; }

bool VideoHost::GetStringProperty(int32_t property, int32_t, Kel::String* value) {
  if (property == -1) value->Assign("_vidhost_");
  return false;
}

bool VideoHost::SetStringProperty(int32_t, int32_t, const Kel::String&) { return false; }

bool VideoHost::GetBinaryProperty(int32_t property, int32_t index, Kel::ByteString* value) {
  const Configurations& c = Configurations::GetInstance();
  if (property == 1) {
    // The resize comes before the index check, so a call with another index fails but still
    // changes the size of value.
    if (!value->Resize(12) || index != 0) return false;
    PutWord(value, 0, 66);
    PutWord(value, 1, 224);
    PutWord(value, 2, c.GetIntegerValue("TLXVC_h264_level_idc_for_sending"));
    return true;
  }
  if (property == 3) {
    if (!value->Resize(40) || index != 0) return false;
    // Ten words are sent and four are written below; this makes the other six zero.
    memset(value->Data(), 0, 40);
    PutWord(value, 0, 66);
    PutWord(value, 1, 224);
    PutWord(value, 2, c.GetIntegerValue("TLXVC_h264_level_idc_for_receiving"));
    PutWord(value, 7, 600);
    return true;
  }
  return false;
}

bool VideoHost::SetBinaryProperty(int32_t property, int32_t index, const Kel::ByteString& value) {
  if (property != 4) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "unknown property set\n");
    return false;
  }
  // The size is all that is checked; the contents are neither read nor kept.
  if (index == 0 && value.Size() == 40) return true;
  if (index == 0) __android_log_print(ANDROID_LOG_ERROR, kTag, "value.getSize() != sizeof(H264SenderConstraints)\n\n");
  __android_log_print(ANDROID_LOG_ERROR, kTag, "H264SenderConstraints struct broken!\n");
  return false;
}

bool VideoHost::RequestKeyFrame() {
  producer_.RequestRefresh(kRefreshKeyFrame);
  return true;
}

bool VideoHost::RequestRecoveryFrame(int32_t) {
  producer_.RequestRefresh(kRefreshFromKeyFrame);
  return true;
}

bool VideoHost::SetBitrate(int32_t bitrate) {
  if (bitrate <= 0) return false;
  // The settings are replaced as a whole, so the current ones are read first and the frame rate
  // and speed carry over. Operations share one thread, so no other operation comes between the
  // read and the write.
  EncodingSettings s = producer_.GetSettings();
  s.bitrate = bitrate;
  return producer_.SetSettings(s);
}

// Sizes must match exactly: 120x160 has no cap and gives 0. With a cap of 15, a request for 30
// gives 15 and one for 10 stays 10. A configured cap of zero or less comes back as it is, and both
// callers reject it.
int32_t VideoHost::FramerateCap(int32_t w, int32_t h, int32_t fps) const {
  const char* key = nullptr;
  if (w == 160 && h == 120) key = "max_sending_fps_for_qqvga";
  if (w == 320 && h == 240) key = "max_sending_fps_for_qvga";
  if (w == 640 && h == 480) key = "max_sending_fps_for_vga";
  if (!key) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "Unknown sending image size %dx%d\n", w, h);
    return 0;
  }
  const int32_t limit = Configurations::GetInstance().GetIntegerValue(key);
  return fps < limit ? fps : limit;
}

bool VideoHost::SetFramerate(int32_t fps) {
  if (fps <= 0) return false;
  EncodingSettings s = producer_.GetSettings();
  // The cap depends on the producer's current format, so the call fails while that is not one of
  // the three capped sizes.
  const ImageFormat f = producer_.GetFormat();
  s.fps = FramerateCap(f.width, f.height, fps);
  if (s.fps <= 0) return false;
  return producer_.SetSettings(s);
}

bool VideoHost::SetMaxPacketSize(int32_t bytes) {
  // Affects the packetiser alone; the producer's frames go out through encodedFrameSink_ and are
  // not split by this size.
  packetizer_.SetMtu(bytes);
  return true;
}

bool VideoHost::StartReceiving(int32_t fourcc, int32_t width, int32_t height) {
  if (fourcc != kFourccH264 || !ValidPictureSize(width, height)) return false;
  if (!consumer_.SetFormat(ImageFormat::I420(width, height))) return false;
  return consumer_.Start();
}

void VideoHost::ReceiveRtpPacket(const Kel::ByteString& packet) {
  // The view takes a mutable pointer, hence the cast. The operation returns nothing, so a packet
  // that fails further on is not reported to the runtime.
  MediaBufferView view(const_cast<uint8_t*>(packet.Data()), static_cast<uint32_t>(packet.Size()));
  view.timestamp = 0;
  depacketizerInput_.Write(&view);
}

void VideoHost::ReceiveFrame(const Kel::ByteString& frame, int32_t timestamp) {
  MediaBufferView view(const_cast<uint8_t*>(frame.Data()), static_cast<uint32_t>(frame.Size()));
  view.timestamp = timestamp;
  consumer_.Write(&view);
}

bool VideoHost::StopReceiving() { return consumer_.Stop(); }

bool VideoHost::StartSending(int32_t fourcc, int32_t, int32_t bitrate, int32_t width, int32_t height, int32_t fps) {
  // A size without a cap gives 0 and is refused below, so sending is limited to the three capped
  // sizes, while StartReceiving takes any up to 2048 a side.
  const int32_t cap = FramerateCap(width, height, fps);
  if (fourcc != kFourccH264 || !ValidPictureSize(width, height) || bitrate <= 0 || cap <= 0) return false;
  if (!producer_.SetFormat(ImageFormat::I420(width, height))) return false;
  // Taken after the format is set and completed before Start, so the first frame already uses the
  // new rate and speed. If SetSettings fails, the new format stays in place.
  EncodingSettings s = producer_.GetSettings();
  s.fps = cap;
  s.bitrate = bitrate;
  s.speed = Speed();
  if (!producer_.SetSettings(s)) return false;
  return producer_.Start();
}

bool VideoHost::StopSending() { return producer_.Stop(); }

bool VideoHost::TextRequest(const Kel::String&, Kel::String* answer) {
  answer->Assign("");
  return true;
}

bool VideoHost::Reserved24() { return true; }
bool VideoHost::Reserved25() { return true; }
