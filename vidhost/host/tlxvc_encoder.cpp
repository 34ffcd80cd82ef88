/*
 * Drives the codec's encoder from raw I420 pictures to a compressed stream in the caller's buffer.
 * OnStart creates the codec object, applies the settings and then initialises it; Process hands
 * over a picture and lends the output through m_mb while AddFrame runs, and EncFrameNotification
 * appends the NAL units there. Frame numbers read back after each successful call decide which
 * frame the next one may refer to, and refresh_ holds a pending recovery request. OnStop flushes
 * and releases the codec.
 */
#include "host/tlxvc_encoder.h"

#include <android/log.h>
#include <stddef.h>
#include <string.h>
#include <time.h>

#include "runtime/clock.h"

namespace {

constexpr const char* kTag = "TLXVCEncoder";

// Option ids of the codec's encoder settings and output values.
enum : int32_t {
  kWidth = 1,
  kHeight = 2,
  kFps = 3,
  kSpeed = 4,
  kProfile = 6,
  kBitrate = 13,
  kHrdMaxRate = 14,
  kHrdBufferSize = 15,
  kAllowFrameDrop = 16,
  kMaxQp = 17,
  kMinQp = 18,
  kRefCount = 23,
  kIdrUpdateLongterm = 28,
  kRefUse = 33,
  kForceIdr = 36,
  kOutIsIdrFrame = 51,
  kOutRefFramesUsed = 53,
  kOutDisplayNum = 54,
};

}  // namespace

// Returns milliseconds, from the test clock if one is installed (its value is divided by 1000) and
// otherwise from the monotonic clock, which wall-clock changes do not move. 5 s and 250000000 ns
// give 5250. Failure is logged and gives 0.
int64_t MediaClockMs(const char* tag, const char* failureText) {
  if (const TlxTl::ClockSource testClock = TlxTl::clockSourceForTesting()) return testClock() / 1000;
  timespec ts;
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) {
    __android_log_print(ANDROID_LOG_ERROR, tag, "%s", failureText);
    return 0;
  }
  return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

TLXVCEncoder::TLXVCEncoder() : listener_(this) {}

TLXVCEncoder::~TLXVCEncoder() {
  if (m_Encoder) TLXVC::ReleaseEncoder(m_Encoder);
}

int64_t TLXVCEncoder::LogCallback(int32_t, int32_t, const char* format, va_list args) {
  LogCodecLine(kTag, "ENCODER ", format, args);
  return 0;
}

bool TLXVCEncoder::OnSetFormat(const ImageFormat& format) {
  return CheckCodecFormat(kTag, started_, format, "encoding");
}

bool TLXVCEncoder::OnSetSettings(const EncodingSettings& settings) {
  // Before the start there is no codec object to configure; OnStart applies settings_ itself.
  return started_ ? ApplySettings(settings) : true;
}

bool TLXVCEncoder::OnStart() {
  if (format_.type == NoImageType || format_.width == 0 || format_.height == 0) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "OnStart: Encoder input data format invalid on encoding start\n");
    return false;
  }
  if (settings_.fps == 0 || settings_.bitrate == 0 || settings_.speed == 0) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "OnStart: Encoder settings invalid on encoding start\n");
    return false;
  }
  keyFrameNumber_ = 0;
  lastFrameNumber_ = 0;
  // A count of 0 makes Process force an IDR frame, so a new codec object never starts with a
  // reference to a frame it hasn't seen.
  frameCount_ = 0;
  producedOutput_ = false;
  lastFrameWasKey_ = false;
  if (m_Encoder) TLXVC::ReleaseEncoder(m_Encoder);
  m_Encoder = TLXVC::CreateEncoder(&listener_, TLXVC::kTypeEncoder, &TLXVCEncoder::LogCallback);
  if (!m_Encoder) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "OnStart: Failed to create encoder handle\n");
    return false;
  }
  // A failed start releases the codec object again (a later start creates
  // a fresh one).
  if (!ApplySettings(settings_)) {
    TLXVC::ReleaseEncoder(m_Encoder);
    m_Encoder = nullptr;
    return false;
  }
  const int32_t res = m_Encoder->Init();
  if (res != 0) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "OnStart: Failed to set init encoder - res=%d\n", res);
    TLXVC::ReleaseEncoder(m_Encoder);
    m_Encoder = nullptr;
    return false;
  }
  // Output timestamps count from this moment, so it is taken once the start has succeeded.
  startTimeMs_ = MediaClockMs(kTag, "OnStart: failed to gettimeofday()\n");
  return true;
}

bool TLXVCEncoder::ApplySettings(const EncodingSettings& s) {
  if (!m_Encoder) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "ApplySettings: Encoder not created\n");
    return false;
  }
  TLXVC::IOptions* o = m_Encoder->GetOptions();
  if (!o) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "TLXVC::GetOptions returned NULL\n");
    return false;
  }
  // The cap depends on the picture height and is compared with bitrate * 8, so bitrate counts
  // bytes while the codec gets units of 1024 bits. At height 240, 50000 gives 50000 / 128 = 390,
  // while 100000 exceeds 600000 and is held to 600000 / 1024 = 585.
  const int64_t limit = format_.height <= 120 ? 300000 : format_.height <= 240 ? 600000 : 800000;
  const int32_t rate =
      static_cast<int32_t>(int64_t{s.bitrate} * 8 > limit ? limit / 1024 : s.bitrate / 128);
  o->SetInt(kHrdMaxRate, rate);
  o->SetInt(kBitrate, rate);
  o->SetInt(kSpeed, s.speed);
  o->SetFloat(kFps, static_cast<float>(s.fps));
  o->SetInt(kMaxQp, 42);
  o->SetInt(kMinQp, 18);
  // The host refuses a frame rate of 0 or less before it gets here; the
  // guard keeps the division sound all the same.
  const int32_t buffer = s.fps > 0 ? 1000 / s.fps + 1 : 500;
  // One frame interval in milliseconds, rounded up past the division, but at least 500. 30 fps
  // gives 34 and is raised to 500; 1 fps gives 1001 and stays.
  o->SetInt(kHrdBufferSize, buffer < 500 ? 500 : buffer);
  // With dropping allowed, a frame can succeed and yield no bytes, which Process tells by the
  // output size.
  o->SetBool(kAllowFrameDrop, 1);
  // The dimensions come from format_, not from the settings passed in.
  o->SetInt(kWidth, format_.width);
  o->SetInt(kHeight, format_.height);
  o->SetInt(kRefCount, 1);
  o->SetBool(kIdrUpdateLongterm, 0);
  o->SetString(kProfile, "baseline");
  return true;
}

bool TLXVCEncoder::Process(MediaBuffer* input, MediaBuffer* output) {
  if (!started_) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "Process: Encoder not started\n");
    return false;
  }
  if (!input || input->Size() == 0 || !input->Data()) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "Process: input data size is 0\n");
    return false;
  }
  if (!m_Encoder) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "Process: m_Encoder == 0\n");
    return false;
  }
  const int32_t w = format_.width;
  const int32_t h = format_.height;
  // The codec reads a whole packed picture from the input.
  const int64_t need = int64_t{w} * h + 2 * ((int64_t{w} * h) / 4);
  if (!output || input->Size() < need) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "Process: input data size %u below the picture size %lld\n",
                        input->Size(), static_cast<long long>(need));
    return false;
  }
  producedOutput_ = false;
  output->timestamp = MediaClockMs(kTag, "Process: failed to gettimeofday()\n") - startTimeMs_;

  TLXVC::InputPicture picture;
  picture.y = input->Data();
  picture.u = picture.y + w * h;
  picture.v = picture.u + (w * h) / 4;
  picture.stride = w;
  picture.height = h;
  picture.width = w;
  picture.timeMs = output->timestamp;
  picture.fourcc = TLXVC::kFourccI420;

  TLXVC::IOptions* o = m_Encoder->GetOptions();
  if (!o) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "Process: GetOptions returned NULL\n");
    return false;
  }
  if (frameCount_ == 0 || refresh_ == kRefreshKeyFrame) {
    o->SetBool(kForceIdr, 1);
  } else {
    // The list of permitted references is cut to one entry: normally the last frame that gave
    // output, or the last key frame when a refresh from it is pending. The second choice bypasses
    // the frames in between.
    o->SetArraySize(kRefUse, 1);
    o->SetArrayElement(kRefUse, 0,
                       lastFrameWasKey_ || refresh_ == kRefreshFromKeyFrame ? keyFrameNumber_ : lastFrameNumber_);
  }

  m_mb = output;
  // EncFrameNotification appends at the current size, so it has to start from 0 for each picture.
  output->SetSize(0);
  const int32_t res = m_Encoder->AddFrame(&picture);
  m_mb = nullptr;
  if (res != 0) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "Process: AddFrame res=%d\n", res);
    return false;
  }
  TLXVC::IOptions* out = m_Encoder->GetOutputInfo();
  if (!out) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "Process: GetOutputInfo returned NULL\n");
    return false;
  }
  lastFrameWasKey_ = false;
  frameCount_ += 1;
  // No bytes means the frame was not coded; the frame numbers and a pending refresh_ then stay as
  // they are, so the request applies to the next picture too.
  if (output->Size() != 0) {
    lastFrameNumber_ = out->GetInt(kOutDisplayNum);
    if (out->GetBool(kOutIsIdrFrame)) {
      refresh_ = kRefreshNone;
      keyFrameNumber_ = lastFrameNumber_;
      lastFrameWasKey_ = true;
    } else if (refresh_ == kRefreshFromKeyFrame) {
      // A refresh from the key frame is finished only if no other reference was used. With key
      // frame 12, a list of {12} clears the request, while {12, 15} leaves it pending.
      bool onlyKey = true;
      const int32_t n = out->GetArraySize(kOutRefFramesUsed);
      for (int32_t i = 0; i < n; ++i) onlyKey = onlyKey && out->GetArrayElement(kOutRefFramesUsed, i) == keyFrameNumber_;
      if (onlyKey) refresh_ = kRefreshNone;
    } else {
      refresh_ = kRefreshNone;
    }
  }
  return true;
}

// Runs while AddFrame is active and takes NAL units until GetNalu has no more. One picture may
// bring several units, stored back to back.
int32_t TLXVCEncoder::EncFrameNotification() {
  if (!m_mb) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "EncFrameNotification: m_mb==NULL\n");
    return -3;
  }
  TLXVC::NalRecord nal;
  while (m_Encoder && m_Encoder->GetNalu(&nal) == 0) {
    if (!nal.data || nal.length <= 0) continue;
    const uint32_t len = m_mb->Size();
    // Summed in 64 bits so that a large total can't wrap before the INT32_MAX test. The append
    // below relies on Reserve keeping the first len bytes.
    const uint64_t total = uint64_t{len} + static_cast<uint32_t>(nal.length);
    if (total > INT32_MAX || !m_mb->Reserve(static_cast<uint32_t>(total))) {
      __android_log_print(ANDROID_LOG_ERROR, kTag, "EncFrameNotification: !m_mb->Reserve(len + dataLen)\n");
      return -1;
    }
    memcpy(m_mb->Data() + len, nal.data, static_cast<size_t>(nal.length));
    m_mb->SetSize(static_cast<uint32_t>(total));
    producedOutput_ = true;
  }
  return 0;
}

// Fetches the waiting pictures and discards them, since only the compressed units are wanted here.
int32_t TLXVCEncoder::OnFrameReady() {
  if (m_Encoder) {
    TLXVC::OutputPicture frame;
    while (m_Encoder->GetFrame(&frame) == 0) {
    }
  }
  return 0;
}

int32_t TLXVCEncoder::OnInfoText(int32_t, const char*) { return 0; }

// Flush, uninitialise and release run in this order, and the first two only warn on failure so
// that the handle is still released. m_mb is null by now, so a NAL notification during the flush
// gets -3 and writes nothing.
bool TLXVCEncoder::OnStop() {
  if (m_Encoder) {
    if (m_Encoder->FlushFrames() != 0) {
      __android_log_print(ANDROID_LOG_WARN, kTag, "OnStop: Failed to FlushFrames\n");
    }
    if (m_Encoder->Uninit() != 0) {
      __android_log_print(ANDROID_LOG_WARN, kTag, "OnStop: Failed to Uninit encoder\n");
    }
    TLXVC::ReleaseEncoder(m_Encoder);
    // Cleared so that the destructor or a later start does not release it a second time.
    m_Encoder = nullptr;
  }
  return true;
}
