// Media buffers: how pictures and encoded frames pass between the stages of
// the video host, over borrowed bytes (MediaBufferView) or a growable buffer
// of their own (OwnedMediaBuffer), into a MediaSink.
#pragma once

#include <stdint.h>

#include "host/kel_byte_string.h"

struct ImageDescriptor;

class MediaBuffer {
 public:
  virtual ~MediaBuffer() = default;
  // True when at least n bytes are (now) available at Data().
  virtual bool Reserve(uint32_t n) = 0;
  virtual uint8_t* Data() = 0;
  virtual const uint8_t* Data() const = 0;
  virtual void SetSize(uint32_t n) = 0;
  virtual uint32_t Size() const = 0;
  // The byte string that holds an owned buffer's bytes, or null.
  virtual Kel::ByteString* ByteString() = 0;

  // Presentation time in milliseconds; producers and consumers set it.
  int64_t timestamp = 0;
};

// Bytes owned by someone else; never grows.
class MediaBufferView : public MediaBuffer {
 public:
  MediaBufferView() = default;
  MediaBufferView(uint8_t* data, uint32_t size) : data_(data), size_(size) {}
  // The whole picture of the descriptor (base and the format's size).
  explicit MediaBufferView(const ImageDescriptor& picture);

  // Whether n is below the current size (nothing is allocated).
  bool Reserve(uint32_t n) override { return n < size_; }
  uint8_t* Data() override { return data_; }
  const uint8_t* Data() const override { return data_; }
  void SetSize(uint32_t n) override { size_ = n; }
  uint32_t Size() const override { return size_; }
  Kel::ByteString* ByteString() override { return nullptr; }

 private:
  uint8_t* data_ = nullptr;
  uint32_t size_ = 0;
};

// A buffer of its own that only grows; Reserve keeps the bytes it holds.
class OwnedMediaBuffer : public MediaBuffer {
 public:
  // False only when the memory cannot be had (or n exceeds INT32_MAX); the
  // bytes held are then unchanged.
  bool Reserve(uint32_t n) override;
  uint8_t* Data() override { return bytes_.Data(); }
  const uint8_t* Data() const override { return bytes_.Data(); }
  // The recorded size; callers Reserve first.
  void SetSize(uint32_t n) override { size_ = n; }
  uint32_t Size() const override { return size_; }
  Kel::ByteString* ByteString() override { return &bytes_; }
  // Allocated length.
  uint32_t Capacity() const { return static_cast<uint32_t>(bytes_.Size()); }

 private:
  Kel::ByteString bytes_;
  uint32_t size_ = 0;
};

// Where a stage writes its buffers. Write borrows the buffer for the call.
class MediaSink {
 public:
  virtual ~MediaSink() = default;
  virtual bool Write(MediaBuffer* buffer) = 0;
};
