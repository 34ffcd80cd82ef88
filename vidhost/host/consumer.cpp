/*
 * Decodes each written frame into a slot of the DecodedFramePair and lends the latest one to a
 * renderer on read. A slot goes from free to being written, then to ready, and from ready to being
 * read or back to the writer if nobody reads it. Write and read hold the consumer's mutex
 * throughout, so decoding and drawing take turns. Start and Stop let go of that mutex around their
 * calls to the Java peer.
 */
#include "host/consumer.h"

#include <android/log.h>

#include "host/rtp2anxb.h"

namespace {

constexpr const char* kTag = "Consumer";

// 317 gives 320, and 320 stays 320.
int32_t RoundUp8(int32_t v) { return (v + 7) & ~7; }

}  // namespace

DecodedFramePair::Slot* DecodedFramePair::GetWriteBuffer(int32_t* index) {
  TlxTl::MutexGuard guard(&mutex_);
  int32_t i = writeIndex_;
  for (int probe = 0; probe < 3; ++probe) {
    i = i + 1 >= 2 ? 0 : i + 1;
    // A published picture counts as free as well as ready, so a writer never waits for a slow
    // reader; it may take back an unread picture.
    if (free_[i] == 1) {
      writeIndex_ = i;
      // The old picture is about to be overwritten and must no longer be offered to a reader.
      if (readyIndex_ == i) readyIndex_ = -1;
      free_[i] = 0;
      *index = i;
      return &slots_[i];
    }
  }
  writeIndex_ = i;
  __android_log_print(ANDROID_LOG_ERROR, kTag, "Failed to retreive write buffer i == -1.\n");
  return nullptr;
}

void DecodedFramePair::PublishWriteBuffer(int32_t index) {
  TlxTl::MutexGuard guard(&mutex_);
  free_[index] = 1;
  readyIndex_ = index;
}

DecodedFramePair::Slot* DecodedFramePair::GetReadBuffer(int32_t* index) {
  TlxTl::MutexGuard guard(&mutex_);
  if (readyIndex_ == -1) return nullptr;
  *index = readyIndex_;
  // Keeps the writer off this slot until ReleaseReadBuffer. Clearing readyIndex_ next means a
  // picture is handed out once only.
  free_[readyIndex_] = 0;
  readyIndex_ = -1;
  return &slots_[*index];
}

void DecodedFramePair::ReleaseReadBuffer(int32_t index) {
  TlxTl::MutexGuard guard(&mutex_);
  free_[index] = 1;
}

bool DecodedFramePair::IsReady() {
  TlxTl::MutexGuard guard(&mutex_);
  return readyIndex_ != -1;
}

void DecodedFramePair::ClearReady() {
  TlxTl::MutexGuard guard(&mutex_);
  readyIndex_ = -1;
}

bool Consumer::Write(MediaBuffer* frame) {
  TlxTl::MutexGuard guard(&mutex_);
  int32_t index = -1;
  DecodedFramePair::Slot* slot = frames_.GetWriteBuffer(&index);
  if (!slot) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "Write: Failed to retrieve decoder buffer\n");
    return false;
  }
  // Clears the size of the slot's older picture, so that it cannot pass for output of this decode.
  slot->buffer.SetSize(0);
  const bool ok = m_decoder.Process(frame, &slot->buffer);
  // The slot keeps the size of the picture actually decoded into it.
  slot->width = slot->buffer.Size() ? m_decoder.DecodedWidth() : 0;
  slot->height = slot->buffer.Size() ? m_decoder.DecodedHeight() : 0;
  // Done after a failed decode too; otherwise the slot would stay taken and be lost to later
  // writes.
  frames_.PublishWriteBuffer(index);
  return ok;
}

int Consumer::read(const Renderer& renderer) {
  TlxTl::MutexGuard guard(&mutex_);
  if (!m_decoder.IsStarted()) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "read() !m_decoder.IsStarted()\n");
    return 0;
  }
  int32_t index = -1;
  DecodedFramePair::Slot* slot = frames_.GetReadBuffer(&index);
  if (!slot) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "read() GetReadBuffer failed\n");
    return 0;
  }
  int result = 0;
  const int32_t w = slot->width;
  const int32_t h = slot->height;
  // The planes are addressed by computed offsets below, so the buffer must hold the full layout
  // for this size.
  if (slot->buffer.Size() == 0 || !slot->buffer.Data() || w <= 0 || h <= 0 ||
      slot->buffer.Size() < TLXVCDecoder::LayoutSize(w, h)) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "Read: Decoded frame buffer empty\n");
  } else {
    const int32_t aw = RoundUp8(w);
    const int32_t ah = RoundUp8(h);
    uint8_t* y = slot->buffer.Data();
    // The planes lie one after another at sizes rounded up to 8. For 317 x 235 the luma plane is
    // 320 x 240 = 76800 bytes, so the chroma planes, 160 bytes a row, start at 76800 and 96000.
    ImageDescriptor picture(ImageFormat::I420(w, h, aw, aw / 2, aw / 2), y, y, y + aw * ah, y + aw * ah * 5 / 4);
    // Runs under the mutex on the slot's own memory: the renderer must not keep the picture, and a
    // Write waits until it returns.
    result = renderer(picture);
  }
  frames_.ReleaseReadBuffer(index);
  return result;
}

bool Consumer::IsReady() {
  TlxTl::MutexGuard guard(&mutex_);
  return frames_.IsReady();
}

bool Consumer::Start() {
  ImageFormat format;
  {
    TlxTl::MutexGuard guard(&mutex_);
    if (!m_decoder.Start()) return false;
    // Copied so that the Java call below can run without the mutex.
    format = m_decoder.Format();
  }
  const int32_t size[2] = {format.width, format.height};
  const int rc = CallPeer("begin", size, 2);
  if (rc != 0) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "Start: failed call to JConsumer::begin(): rc=%d\n", rc);
    TlxTl::MutexGuard guard(&mutex_);
    m_decoder.Stop();
    return false;
  }
  return true;
}

bool Consumer::Stop() {
  int rc = CallPeer("end", nullptr, -1);
  if (rc != 0) __android_log_print(ANDROID_LOG_ERROR, kTag, "Stop: failed call to JConsumer::end(): rc=%d\n", rc);
  TlxTl::MutexGuard guard(&mutex_);
  // The decoder is stopped even if "end" failed; one that is not running is no error.
  if (m_decoder.IsStarted() && !m_decoder.Stop()) rc = -1;
  // A picture from before the stop must not be shown after a restart.
  frames_.ClearReady();
  return rc == 0;
}

bool Consumer::SetFormat(const ImageFormat& format) {
  TlxTl::MutexGuard guard(&mutex_);
  return m_decoder.SetFormat(format);
}

ImageFormat Consumer::GetFormat() {
  TlxTl::MutexGuard guard(&mutex_);
  return m_decoder.Format();
}

bool Consumer::IsStarted() {
  TlxTl::MutexGuard guard(&mutex_);
  return m_decoder.IsStarted();
}

void Consumer::SetJavaPeer(const JavaObject& peer) {
  TlxTl::MutexGuard guard(&peerMutex_);
  peer_ = peer;
}

void Consumer::Detach() {
  TlxTl::MutexGuard guard(&peerMutex_);
  peer_.Release();
}

int Consumer::CallPeer(const char* name, const int32_t* values, int32_t count) {
  // Held for the whole Java call, so the called method must not wait for a thread that is in
  // SetJavaPeer or Detach.
  TlxTl::MutexGuard guard(&peerMutex_);
  return count < 0 ? peer_.CallIntMethod(name) : peer_.CallIntArrayMethod(name, values, count);
}

bool DepacketizerInputSink::Write(MediaBuffer* packet) {
  // Packets without data, or too long for the 32-bit length, are skipped and still reported as
  // written.
  if (packet && packet->Data() && packet->Size() <= INT32_MAX) {
    depacketizer_->ProcessPacket(packet->Data(), static_cast<int32_t>(packet->Size()));
  }
  return true;
}
