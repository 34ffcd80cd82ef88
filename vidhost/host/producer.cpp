/*
 * Runs a camera frame through a chain of picture steps, then encodes and sends it. The steps write
 * the output of m_frameImagePU, and Swap makes that output the input of the next; Write encodes
 * the last output into encoded_, which SendStream passes on. SelectCameraResolution has to run
 * first, as it sets the crop and scaleOption_ that ProcessFrame applies. mutex_ guards the
 * pictures, the encoder and the rate window; peerMutex_ guards the Java peer.
 */
#include "host/producer.h"

#include <android/log.h>

#include "host/canvas_renderer.h"
#include "host/gles_renderer.h"
#include "runtime/clock.h"
#include "runtime/lock.h"

namespace {

constexpr const char* kTag = "Producer";

int64_t NowUs() { return TlxTl::LinuxTimerPolicy::GetCurrentTimeInOwnUnits(); }

// Wraps after about 49.7 days; RateWindow uses only differences of these stamps, which stay right
// across the wrap.
uint32_t NowMs32() { return static_cast<uint32_t>(TlxTl::GetCurrentTimeMs()); }

}  // namespace

Producer::Producer(MediaSink* frameSink) : frameSink_(frameSink), tickOriginUs_(NowUs()) {}

bool Producer::ProcessFrame(const uint8_t* data, uint32_t size, int32_t imageType, int32_t width, int32_t height,
                            bool preview, bool encode, bool encodedSource, int32_t streamWidth,
                            int32_t streamHeight, bool flip, int32_t rotation) {
  TlxTl::Lock lock(&mutex_, 1, "");
  if (!data) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "ProcessFrame: rawFrameData is NULL\n");
    return false;
  }
  const ImageFormat format(imageType, width, height);
  if (format.type == NoImageType || format.size <= 0 || size < static_cast<uint32_t>(format.size)) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "ProcessFrame: frame of %u bytes does not hold a %dx%d picture\n",
                        size, width, height);
    return false;
  }
  // The operations only read their input.
  m_frameImagePU.SetInput(ImageDescriptor(format, const_cast<uint8_t*>(data)));
  if (!m_frameImagePU.CropInput(cropX_, cropY_, cropWidth_, cropHeight_)) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "ProcessFrame: m_frameImagePU.CropInput failed\n");
    return false;
  }
  if (!m_frameImagePU.AllocateOutput(ImageFormat::I420(cropWidth_, cropHeight_)) || !m_frameImagePU.Copy()) {
    return false;
  }
  const ImageFormat stream = ImageFormat::I420(streamWidth, streamHeight);
  // With kNoScaling the converted crop is used as it stands. Otherwise it becomes the input of a
  // scaling step, say 640x480 to 320x240 with option 4.
  if (scaleOption_ != kNoScaling) {
    m_frameImagePU.Swap();
    if (!m_frameImagePU.AllocateOutput(stream) || !Scale()) return false;
  }
  // Copied before the turn and the mirror, so the preview has neither. It needs its own unit
  // because render threads read it after this call, when m_frameImagePU is being reused.
  if (preview) {
    m_previewImagePU.SetInput(m_frameImagePU.GetOutput());
    if (!m_previewImagePU.AllocateOutput(stream) || !m_previewImagePU.Copy()) {
      __android_log_print(ANDROID_LOG_ERROR, kTag, "ProcessFrame: m_previewImagePU.Copy failed\n");
      return false;
    }
  }
  if (!encode) return true;
  if (encodedSource) __android_log_print(ANDROID_LOG_ERROR, kTag, "ProcessFrame: <FIXME> encoded camera source\n");

  m_frameImagePU.Swap();
  bool ok = m_frameImagePU.AllocateOutput(stream);
  if (ok && rotation != 0) {
    // Stays -1 for an angle other than 90, 180 or 270, which fails the frame before CropRotate is
    // called.
    int32_t code = -1;
    switch (rotation) {
      case 90: code = kRotateClockwise; break;
      case 180: code = kRotateHalfTurn; break;
      case 270: code = kRotateCounterClockwise; break;
      default: __android_log_print(ANDROID_LOG_ERROR, kTag, "ProcessFrame: Invalid rotateStreamFrame value %d\n", rotation);
    }
    ok = code >= 0 && m_frameImagePU.CropRotate(code);
    if (ok) {
      m_frameImagePU.Swap();
      ok = m_frameImagePU.AllocateOutput(m_frameImagePU.GetInput().format);
    }
  }
  // Without a mirror the copy is still needed: after Swap the picture is in the input, and Write
  // reads the output.
  if (ok) ok = flip ? m_frameImagePU.FlipHorizontally() : m_frameImagePU.Copy();
  if (!ok) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "ProcessFrame: SendStream process failed\n");
    return false;
  }
  if (!Write() || !SendStream()) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "ProcessFrame: SendStream failed\n");
    return false;
  }
  return true;
}

// An unknown option ends the frame: the stream-size output would hold an
// earlier frame's pixels.
bool Producer::Scale() {
  bool ok = false;
  const char* name = "";
  switch (scaleOption_) {
    case 1: name = "Scale5x2", ok = m_frameImagePU.Scale5x2(); break;
    case 2: name = "Scale5x1", ok = m_frameImagePU.Scale5x1(); break;
    case 3: name = "Scale4x1", ok = m_frameImagePU.Scale4x1(); break;
    case 4: name = "Scale2x1", ok = m_frameImagePU.Scale2x1(); break;
    default:
      __android_log_print(ANDROID_LOG_ERROR, kTag, "ProcessFrame: invalid scaling option: %d\n", scaleOption_);
      return false;
  }
  if (!ok) __android_log_print(ANDROID_LOG_ERROR, kTag, "ProcessFrame: m_frameImagePU.%s failed\n", name);
  return ok;
}

bool Producer::Write() {
  // ProcessFrame already holds mutex_; this second lock passes because the mutex is recursive.
  TlxTl::Lock lock(&mutex_, 1, "");
  const ImageDescriptor& picture = m_frameImagePU.GetOutput();
  const ImageFormat& want = m_encoder.Format();
  if (picture.format.type != want.type || picture.format.width != want.width ||
      picture.format.height != want.height) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "Write: info != m_encoder.GetFormat()\n");
    return false;
  }
  // Clears the previous frame's bytes, so that SendStream does not send them again if the encoder
  // produces nothing.
  encoded_.SetSize(0);
  MediaBufferView input(picture);
  if (!m_encoder.Process(&input, &encoded_)) return false;

  const int64_t now = NowUs();
  // Fires from 1001 ms on. The origin moves by exactly one second and not to now, so a late frame
  // does not shift later ticks; after a long gap, successive frames each fire until it has caught
  // up.
  if ((now - tickOriginUs_) / 1000 > 1000) {
    tickOriginUs_ += 1000000;
    // Count covers the frames since the last reset, not those in the window, so the rate is left
    // alone until 21 are encoded. With 30 frames inside 2000 ms, Rate gives 30 * 1000 / 2000 = 15.
    if (rate_.Count() > 20) {
      EncodingSettings s = m_encoder.Settings();
      s.fps = rate_.Rate(NowMs32());
      // A camera pause empties the window; the encoder keeps its rate then.
      if (s.fps > 0 && !m_encoder.SetSettings(s)) {
        __android_log_print(ANDROID_LOG_ERROR, kTag, "Write: SetEncoderSettings failed\n");
        return false;
      }
    }
  }
  rate_.Push(1.0f, NowMs32());
  return true;
}

// An empty encoded_ counts as success without a call to the sink. The sink runs under mutex_,
// which ProcessFrame holds.
bool Producer::SendStream() {
  if (encoded_.Size() == 0) return true;
  return frameSink_->Write(&encoded_);
}

// The encoder starts first, and its format and rate are copied under mutex_ so that the Java call
// can run after the lock is released. If that call fails, the encoder is stopped again.
bool Producer::Start() {
  EncodingSettings settings;
  ImageFormat format;
  {
    TlxTl::Lock lock(&mutex_, 1, "");
    rate_.Reset();
    tickOriginUs_ = NowUs();
    if (!m_encoder.Start()) return false;
    format = m_encoder.Format();
    settings = m_encoder.Settings();
  }
  const int32_t values[3] = {format.width, format.height, settings.fps};
  const int rc = CallPeer("begin", values, 3);
  if (rc != 0) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "Start: failed call to JProducer::begin(): rc=%d\n", rc);
    TlxTl::Lock lock(&mutex_, 1, "");
    m_encoder.Stop();
    return false;
  }
  return true;
}

// Tells the peer before stopping the encoder. A failed call still lets the encoder stop and only
// makes the result false.
bool Producer::Stop() {
  int rc = CallPeer("end", nullptr, -1);
  if (rc != 0) __android_log_print(ANDROID_LOG_ERROR, kTag, "Stop: failed call to JProducer::end(): rc=%d\n", rc);
  TlxTl::Lock lock(&mutex_, 1, "");
  if (m_encoder.IsStarted() && !m_encoder.Stop()) rc = -1;
  return rc == 0;
}

bool Producer::SetSettings(const EncodingSettings& settings) {
  bool ok;
  bool fpsChanged;
  {
    TlxTl::Lock lock(&mutex_, 1, "");
    // Has to be read before the change. The encoder's rate may be one that Write measured, so
    // repeating an earlier setting can still count as a change.
    fpsChanged = settings.fps != m_encoder.Settings().fps;
    ok = m_encoder.SetSettings(settings);
  }
  if (ok && fpsChanged) {
    const int32_t fps[1] = {settings.fps};
    CallPeer("setFPS", fps, 1);
  }
  return ok;
}

bool Producer::SetFormat(const ImageFormat& format) {
  TlxTl::Lock lock(&mutex_, 1, "");
  return m_encoder.SetFormat(format);
}

ImageFormat Producer::GetFormat() {
  TlxTl::Lock lock(&mutex_, 1, "");
  return m_encoder.Format();
}

EncodingSettings Producer::GetSettings() {
  TlxTl::Lock lock(&mutex_, 1, "");
  return m_encoder.Settings();
}

bool Producer::IsStarted() {
  TlxTl::Lock lock(&mutex_, 1, "");
  return m_encoder.IsStarted();
}

bool Producer::RequestRefresh(int32_t mode) {
  TlxTl::Lock lock(&mutex_, 1, "");
  if (!m_encoder.IsStarted()) return false;
  return m_encoder.SetRefreshRequest(mode);
}

void Producer::SetJavaPeer(const JavaObject& peer) {
  TlxTl::MutexGuard guard(&peerMutex_);
  peer_ = peer;
}

// Waits for a CallPeer running on another thread, so the reference is not released in the middle
// of a Java call.
void Producer::Detach() {
  TlxTl::MutexGuard guard(&peerMutex_);
  peer_.Release();
}

int Producer::CallPeer(const char* name, const int32_t* values, int32_t count) {
  TlxTl::MutexGuard guard(&peerMutex_);
  return count < 0 ? peer_.CallIntMethod(name) : peer_.CallIntArrayMethod(name, values, count);
}

// Holds mutex_ while the renderer takes the picture, so ProcessFrame cannot overwrite it
// meanwhile.
int Producer::UpdateFrame(GLESRenderer* renderer) {
  TlxTl::Lock lock(&mutex_, 1, "");
  return renderer ? renderer->UpdateFrame(m_previewImagePU.GetOutput()) : 0;
}

bool Producer::UpdateBitmap(CanvasRenderer* renderer, JNIEnv* env, jobject bitmap) {
  TlxTl::Lock lock(&mutex_, 1, "");
  return renderer && renderer->WriteAndReleaseAndroidBitmap(env, m_previewImagePU.GetOutput(), bitmap);
}

// Looks first for a size exactly 1, 2 or 4 times the stream, used uncropped; failing that, for the
// size and factor with the least surplus, cropped around the centre. If nothing fits, scaleOption_
// stays 0, which Scale rejects.
bool Producer::SelectCameraResolution(const int32_t* sizes, int32_t count, int32_t W, int32_t H,
                                      int32_t* cameraWidth, int32_t* cameraHeight) {
  cropX_ = cropY_ = scaleOption_ = 0;
  bool chosen = false;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t w = sizes[2 * i], h = sizes[2 * i + 1];
    bool fired = false;
    // The option values rank the matches whatever the list order. For a 320x240 stream, 1280x960
    // sets 3, a later 640x480 replaces it with 4, and 320x240 then sets kNoScaling, which neither
    // of the others can replace.
    if (w == W && h == H) {
      scaleOption_ = kNoScaling, fired = true;
    } else if (scaleOption_ < 4 && int64_t{w} == 2 * int64_t{W} && int64_t{h} == 2 * int64_t{H}) {
      scaleOption_ = 4, fired = true;
    } else if (scaleOption_ < 3 && int64_t{w} == 4 * int64_t{W} && int64_t{h} == 4 * int64_t{H}) {
      scaleOption_ = 3, fired = true;
    }
    if (fired) {
      *cameraWidth = w, *cameraHeight = h;
      cropWidth_ = w, cropHeight_ = h;
      chosen = true;
    }
  }
  if (chosen) return true;
  int64_t best = INT32_MAX;
  const int64_t area = int64_t{W} * H;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t w = sizes[2 * i], h = sizes[2 * i + 1];
    const int64_t camera = int64_t{w} * h;
    // Surplus pixels after scaling down by 1, 2 or 4. A 720x480 camera for a 320x240 stream gives
    // 268800, 9600 and a negative value, so option 4 wins with a 640x480 crop at x 40, y 0.
    const struct {
      int64_t excess;
      int32_t option, factor;
    } candidates[3] = {{camera - area, kNoScaling, 1}, {camera / 4 - area, 4, 2}, {camera / 16 - area, 3, 4}};
    for (const auto& c : candidates) {
      // A crop larger than the camera picture could never be taken.
      if (c.excess < 0 || c.excess >= best || int64_t{c.factor} * W > w || int64_t{c.factor} * H > h) continue;
      best = c.excess;
      scaleOption_ = c.option;
      cropX_ = (w - c.factor * W) / 2;
      cropY_ = (h - c.factor * H) / 2;
      cropWidth_ = w - 2 * cropX_;
      cropHeight_ = h - 2 * cropY_;
      *cameraWidth = w, *cameraHeight = h;
      chosen = true;
    }
  }
  return chosen;
}
