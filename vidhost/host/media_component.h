// Media components: stages with one lifecycle (start, stop, format, settings)
// whose hooks each component supplies. Components take no lock of their own;
// the owning producer or consumer calls them under its mutex.
#pragma once

#include <stdarg.h>
#include <stdint.h>

#include "host/image_format.h"
#include "host/media_buffer.h"

// Settings of an encoding stage: bitrate is in bytes per second.
struct EncodingSettings {
  int32_t fps = 0;
  int32_t bitrate = 0;
  int32_t speed = 0;
};

class MediaComponent {
 public:
  virtual ~MediaComponent() = default;
  // When not started, started = OnStart(). Returns whether it is started.
  virtual bool Start();
  // When started, OnStop(); success clears started. True when not started.
  virtual bool Stop();
  // True at once for the same type and size; otherwise stores the format
  // when OnSetFormat accepts it.
  virtual bool SetFormat(const ImageFormat& format);
  // Works one input buffer into the output buffer; both are borrowed.
  virtual bool Process(MediaBuffer* input, MediaBuffer* output) = 0;

  bool IsStarted() const { return started_; }
  const ImageFormat& Format() const { return format_; }

 protected:
  virtual bool OnStart() = 0;
  virtual bool OnStop() = 0;
  virtual bool OnSetFormat(const ImageFormat& format) = 0;

  ImageFormat format_;
  bool started_ = false;
};

// Refresh requests of an encoding stage.
enum : int32_t { kRefreshNone = 0, kRefreshKeyFrame = 1, kRefreshFromKeyFrame = 2 };

class EncodingComponent : public MediaComponent {
 public:
  // Stores the request until an encoded frame satisfies it; true.
  virtual bool SetRefreshRequest(int32_t mode);
  // True at once for unchanged settings; otherwise stores them when
  // OnSetSettings accepts them.
  virtual bool SetSettings(const EncodingSettings& settings);

  const EncodingSettings& Settings() const { return settings_; }
  int32_t RefreshRequest() const { return refresh_; }

 protected:
  virtual bool OnSetSettings(const EncodingSettings& settings) = 0;

  EncodingSettings settings_;
  int32_t refresh_ = kRefreshNone;
};

// Logs the codec's message with prefix at error level under tag (one line,
// at most 500 bytes).
void LogCodecLine(const char* tag, const char* prefix, const char* format, va_list args);

// The codec adapters' format check: no change once started ("set format
// after <phase> start not supported") and I420 only. Logs under tag.
bool CheckCodecFormat(const char* tag, bool started, const ImageFormat& format, const char* phase);
