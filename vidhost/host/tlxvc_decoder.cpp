/*
 * Feeds compressed bytes to the codec and copies finished pictures, cropped and repacked, into the
 * caller's buffer. Process lends that buffer through output_ while ConsumeBytes runs; the codec
 * calls the listener during that time, and OnFrameDecoded drains the ready pictures into it. The
 * codec object is created on start and released on stop or destruction.
 */
#include "host/tlxvc_decoder.h"

#include <android/log.h>
#include <stddef.h>
#include <string.h>

namespace {

constexpr const char* kTag = "TLXVCDecoder";

// Adds 7 and clears the low three bits: 180 becomes 184, and 184 stays.
int32_t RoundUp8(int32_t v) { return (v + 7) & ~7; }

}  // namespace

TLXVCDecoder::TLXVCDecoder() : listener_(this) {}

TLXVCDecoder::~TLXVCDecoder() {
  if (m_Decoder) TLXVC::ReleaseDecoder(m_Decoder);
}

// The product is formed in 64 bits before narrowing. For 180 x 100 it is 184 * 104 * 3 / 2 =
// 28704.
uint32_t TLXVCDecoder::LayoutSize(int32_t w, int32_t h) {
  const int64_t aw = RoundUp8(w);
  const int64_t ah = RoundUp8(h);
  return static_cast<uint32_t>(aw * ah * 3 / 2);
}

int64_t TLXVCDecoder::LogCallback(int32_t, int32_t, const char* format, va_list args) {
  LogCodecLine(kTag, "DECODER ", format, args);
  return 0;
}

bool TLXVCDecoder::OnSetFormat(const ImageFormat& format) {
  return CheckCodecFormat(kTag, started_, format, "decoding");
}

bool TLXVCDecoder::OnStart() {
  if (format_.type == NoImageType || format_.width == 0 || format_.height == 0) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "OnStart: Invalid decoder format\n");
    return false;
  }
  if (!m_Decoder) {
    m_Decoder = TLXVC::CreateDecoder(&listener_, TLXVC::kTypeDecoder, &TLXVCDecoder::LogCallback);
    if (!m_Decoder) {
      __android_log_print(ANDROID_LOG_ERROR, kTag, "OnStart: Failed to create decoder\n");
      return false;
    }
  }
  // Sizes from an earlier run must not pass for pictures of this one.
  decodedWidth_ = 0;
  decodedHeight_ = 0;
  return true;
}

bool TLXVCDecoder::OnStop() {
  if (m_Decoder) TLXVC::ReleaseDecoder(m_Decoder);
  m_Decoder = nullptr;
  return true;
}

// True does not mean that a picture was written: the bytes may complete none, and a codec error is
// only logged. DecodedWidth and DecodedHeight then keep their earlier values.
bool TLXVCDecoder::Process(MediaBuffer* input, MediaBuffer* output) {
  if (!started_) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "Process: Decoder not started\n");
    return false;
  }
  if (!input || input->Size() == 0 || !input->Data()) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "Process: Input data is 0\n");
    return false;
  }
  if (m_Decoder) {
    output_ = output;
    const int32_t res = m_Decoder->ConsumeBytes(input->Data(), input->Size(), 1);
    // The buffer is borrowed for this call alone, and a notification at any other time is turned
    // away by the null check in OnFrameDecoded.
    output_ = nullptr;
    if (res != 0) __android_log_print(ANDROID_LOG_ERROR, kTag, "Process: Failed call to ConsumeBytes res=%d\n", res);
  }
  return true;
}

int32_t TLXVCDecoder::OnFrameDecoded() {
  if (!output_ || !m_Decoder) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "OnFrameDecoded: Decoder not created or memory error\n");
    return -1;
  }
  TLXVC::OutputPicture p;
  while (m_Decoder->GetFrame(&p, -1) == 0) {
    if (p.bufferType != 0) {
      __android_log_print(ANDROID_LOG_ERROR, kTag, "OnFrameDecoded: Unknown buffer type! %d\n", p.bufferType);
      continue;
    }
    // Cropping removes the codec's padding: a height of 1088 with 8 rows cropped at the bottom
    // gives 1080.
    const int32_t w = p.width - p.cropLeft - p.cropRight;
    const int32_t h = p.height - p.cropTop - p.cropBottom;
    // The copies below rely on these checks: non-negative crops and a stride no smaller than the
    // width keep each luma row inside its source row.
    if (!p.data || w <= 0 || h <= 0 || p.cropLeft < 0 || p.cropTop < 0 || p.stride < p.width) continue;
    const int32_t aw = RoundUp8(w);
    const int32_t ah = RoundUp8(h);
    const uint32_t size = LayoutSize(w, h);
    if (!output_->Reserve(size)) {
      __android_log_print(ANDROID_LOG_ERROR, kTag, "OnFrameDecoded: Failed to allocate decoder buffer\n");
      return -8;
    }
    uint8_t* y = output_->Data();
    // For 180 x 100 the planes start at 0, 19136 and 23920.
    uint8_t* u = y + aw * ah;
    uint8_t* v = y + aw * ah * 5 / 4;
    const uint8_t* srcY = p.data + static_cast<ptrdiff_t>(p.cropTop) * p.stride + p.cropLeft;
    for (int32_t r = 0; r < h; ++r) memcpy(y + r * aw, srcY + static_cast<ptrdiff_t>(r) * p.stride, w);
    // The source chroma follows p.height luma rows. A chroma row spans a full stride, with U in
    // its first half and V in the second, so the vertical crop is halved but still steps by whole
    // strides.
    const uint8_t* chroma = p.data + static_cast<ptrdiff_t>(p.height) * p.stride +
                            static_cast<ptrdiff_t>(p.cropTop / 2) * p.stride + p.cropLeft / 2;
    for (int32_t r = 0; r < h / 2; ++r) {
      const uint8_t* row = chroma + static_cast<ptrdiff_t>(r) * p.stride;
      memcpy(u + r * (aw / 2), row, w / 2);
      memcpy(v + r * (aw / 2), row + p.stride / 2, w / 2);
    }
    output_->SetSize(size);
    decodedWidth_ = w;
    decodedHeight_ = h;
  }
  return 0;
}
