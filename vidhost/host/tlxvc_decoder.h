// The decoder adapter: H.264 access units (Annex B) to I420 pictures
// through the codec. A decoded w x h picture is written to the output as
// planes of pitch aw and aw / 2, where aw and ah are w and h rounded up to
// a multiple of 8: Y at 0, U at aw x ah, V at aw x ah x 5 / 4, aw x ah x 3 / 2
// bytes in all. Not locked: the consumer calls it under its own mutex.
#pragma once

#include <stdint.h>

#include "codec/interface/codec.h"
#include "host/media_component.h"

class TLXVCDecoder : public MediaComponent {
 public:
  TLXVCDecoder();
  ~TLXVCDecoder() override;
  TLXVCDecoder(const TLXVCDecoder&) = delete;
  TLXVCDecoder& operator=(const TLXVCDecoder&) = delete;

  // Decodes the input's bytes; each picture completed by them is written to
  // output (the last one wins) and its size kept for DecodedWidth/Height.
  bool Process(MediaBuffer* input, MediaBuffer* output) override;

  // Picture-decoded notification of the codec, made inside ConsumeBytes.
  virtual int32_t OnFrameDecoded();

  // The codec's log sink: "DECODER <text>" at error level.
  static int64_t LogCallback(int32_t level, int32_t indent, const char* format, va_list args);

  // Size of the last picture written by Process (0 before any).
  int32_t DecodedWidth() const { return decodedWidth_; }
  int32_t DecodedHeight() const { return decodedHeight_; }

  // Bytes of the output layout for a w x h picture.
  static uint32_t LayoutSize(int32_t w, int32_t h);

 protected:
  bool OnStart() override;
  bool OnStop() override;
  bool OnSetFormat(const ImageFormat& format) override;

 private:
  class Listener : public TLXVC::DecoderListener {
   public:
    explicit Listener(TLXVCDecoder* owner) : owner_(owner) {}
    int32_t OnFrameReady() override { return owner_->OnFrameDecoded(); }

   private:
    TLXVCDecoder* owner_;
  };

  Listener listener_;
  TLXVC::IDecoder* m_Decoder = nullptr;
  MediaBuffer* output_ = nullptr;
  int32_t decodedWidth_ = 0;
  int32_t decodedHeight_ = 0;
};
