// The encoder adapter: I420 pictures of the component's format to H.264
// access units through the codec, with the call's rate settings and the
// loss recovery of forced key frames and reference choice. Not locked: the
// producer calls it under its own mutex.
#pragma once

#include <stdint.h>

#include "codec/interface/codec.h"
#include "host/media_component.h"

class TLXVCEncoder : public EncodingComponent {
 public:
  TLXVCEncoder();
  ~TLXVCEncoder() override;
  TLXVCEncoder(const TLXVCEncoder&) = delete;
  TLXVCEncoder& operator=(const TLXVCEncoder&) = delete;

  // Encodes one I420 picture (format width x height, packed) into output,
  // which then holds the frame's NAL units in Annex B form (it may stay empty
  // when the codec drops the frame). The output's timestamp is milliseconds
  // since the start.
  bool Process(MediaBuffer* input, MediaBuffer* output) override;

  // Listener notifications of the codec, made inside AddFrame.
  virtual int32_t EncFrameNotification();
  virtual int32_t OnFrameReady();
  virtual int32_t OnInfoText(int32_t frameCount, const char* text);

  // The codec's log sink: "ENCODER <text>" at error level.
  static int64_t LogCallback(int32_t level, int32_t indent, const char* format, va_list args);

  bool LastFrameWasKey() const { return lastFrameWasKey_; }

 protected:
  TLXVC::IEncoder* Codec() const { return m_Encoder; }
  bool OnStart() override;
  bool OnStop() override;
  bool OnSetFormat(const ImageFormat& format) override;
  bool OnSetSettings(const EncodingSettings& settings) override;
  bool ApplySettings(const EncodingSettings& settings);

 private:
  class Listener : public TLXVC::EncoderListener {
   public:
    explicit Listener(TLXVCEncoder* owner) : owner_(owner) {}
    int32_t OnNalReady() override { return owner_->EncFrameNotification(); }
    int32_t OnFrameReady() override { return owner_->OnFrameReady(); }
    int32_t OnInfoText(int32_t frameCount, const char* text) override {
      return owner_->OnInfoText(frameCount, text);
    }

   private:
    TLXVCEncoder* owner_;
  };

  Listener listener_;
  TLXVC::IEncoder* m_Encoder = nullptr;
  bool lastFrameWasKey_ = false;
  int32_t frameCount_ = 0;
  int32_t keyFrameNumber_ = 0;
  int32_t lastFrameNumber_ = 0;
  bool producedOutput_ = false;
  int64_t startTimeMs_ = 0;
  MediaBuffer* m_mb = nullptr;
};

// Milliseconds of a monotonic clock (0 and a log line on a clock failure);
// the runtime's test clock when one is set.
int64_t MediaClockMs(const char* tag, const char* failureText);
