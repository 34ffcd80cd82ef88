// The sending half of the video host: camera frames are cropped, converted
// to I420, scaled to the stream size, turned and mirrored, kept as a preview
// and encoded; each encoded frame goes to the frame sink. ProcessFrame runs
// on the camera thread, the lifecycle on the connection thread, the preview
// reads on render threads; all serialise on the producer's mutex. Lock
// order: the producer's mutex, then the client mutex of the frame sink. No
// Java call is made under the producer's mutex.
#pragma once

#include <jni.h>
#include <stdint.h>

#include "host/image_processing_unit.h"
#include "host/java_object.h"
#include "host/media_buffer.h"
#include "host/rate_window.h"
#include "host/tlxvc_encoder.h"
#include "runtime/mutex.h"

class CanvasRenderer;
class GLESRenderer;

class Producer {
 public:
  static constexpr int32_t kNoScaling = 10000;

  // The frame sink is borrowed for the producer's life.
  explicit Producer(MediaSink* frameSink);

  // One camera frame of size bytes (checked against the picture's size).
  bool ProcessFrame(const uint8_t* data, uint32_t size, int32_t imageType, int32_t width, int32_t height,
                    bool preview, bool encode, bool encodedSource, int32_t streamWidth, int32_t streamHeight,
                    bool flip, int32_t rotation);
  bool Start();
  bool Stop();
  // Tells the Java peer the new rate ("setFPS") when it changed.
  bool SetSettings(const EncodingSettings& settings);
  bool SetFormat(const ImageFormat& format);
  ImageFormat GetFormat();
  EncodingSettings GetSettings();
  bool IsStarted();
  // False when not started.
  bool RequestRefresh(int32_t mode);
  void SetJavaPeer(const JavaObject& peer);
  void Detach();
  // Hands the preview picture to a renderer.
  int UpdateFrame(GLESRenderer* renderer);
  bool UpdateBitmap(CanvasRenderer* renderer, JNIEnv* env, jobject bitmap);
  // Chooses the camera size (and crop and scaling) for a stream of
  // width x height from count (w, h) pairs; no lock (runs before frames).
  bool SelectCameraResolution(const int32_t* sizes, int32_t count, int32_t width, int32_t height,
                              int32_t* cameraWidth, int32_t* cameraHeight);

  int32_t ScaleOption() const { return scaleOption_; }
  void CropRect(int32_t* x, int32_t* y, int32_t* w, int32_t* h) const {
    *x = cropX_, *y = cropY_, *w = cropWidth_, *h = cropHeight_;
  }

 private:
  bool Write();
  bool SendStream();
  bool Scale();
  int CallPeer(const char* name, const int32_t* values, int32_t count);

  int32_t cropX_ = 0, cropY_ = 0, cropWidth_ = 0, cropHeight_ = 0;
  int32_t scaleOption_ = 0;
  ImageProcessingUnit m_frameImagePU;
  ImageProcessingUnit m_previewImagePU;
  OwnedMediaBuffer encoded_;
  MediaSink* frameSink_;
  TLXVCEncoder m_encoder;
  JavaObject peer_;
  TlxTl::RecursiveMutex mutex_;
  TlxTl::RecursiveMutex peerMutex_;
  int64_t tickOriginUs_;
  RateWindow rate_;
};
