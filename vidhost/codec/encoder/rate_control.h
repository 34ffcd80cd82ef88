// TLXVC::RateControl: the picture QP. This build codes every picture at a
// fixed QP: "QP" when set, otherwise 26 within "MIN_QP" .. "MAX_QP"; no
// picture is dropped.
#pragma once

#include <cstdint>

#include "codec/encoder/encoder_settings.h"

namespace TLXVC {

class RateControl {
 public:
  void Reset(const EncoderSettings* settings) {
    settings_ = settings;
    mad_ = 0.0f;
  }
  // QP of the next picture; *drop is set when it is not to be coded.
  int32_t StartFrame(uint8_t* drop) {
    *drop = 0;
    if (!settings_) return 26;
    if (settings_->qp > 0) return settings_->qp;
    int32_t qp = 26;
    if (qp > settings_->maxQp) qp = settings_->maxQp;
    if (qp < settings_->minQp) qp = settings_->minQp;
    return qp < 1 ? 1 : qp;
  }
  void EndFrame(int64_t bytes, uint8_t* drop) {
    (void)bytes;
    *drop = 0;
  }
  float Mad() const { return mad_; }

 private:
  const EncoderSettings* settings_ = nullptr;
  float mad_ = 0.0f;
};

}  // namespace TLXVC
