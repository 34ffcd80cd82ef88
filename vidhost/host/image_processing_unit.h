// ImageProcessingUnit: chains picture operations over two reusable working
// buffers. Each step reads the input descriptor and writes the output one;
// Swap makes the output the next input. Descriptors point into the working
// buffers until the next allocation, so readers finish before the next chain
// starts. One thread at a time (owners hold their own mutex).
#pragma once

#include <stdint.h>

#include <memory>

#include "host/image_format.h"
#include "host/image_operations.h"
#include "host/media_buffer.h"

// A working buffer and the picture it holds. Only grows.
class ImageBuffer {
 public:
  // Largest picture a working buffer takes (bytes); sizes come from Java
  // and from the peer, so they are capped before the buffer grows.
  static constexpr int32_t kMaxBytes = 64 << 20;

  // Grows the buffer to the format's size (new bytes undefined) and
  // describes it with default planes. False, with the descriptor cleared,
  // for a cleared or oversized format or when memory runs out.
  bool Allocate(const ImageFormat& format);
  const ImageDescriptor& Descriptor() const { return descriptor_; }

 private:
  OwnedMediaBuffer buffer_;
  ImageDescriptor descriptor_;
};

class ImageProcessingUnit {
 public:
  // The operation table of the detected processor level.
  ImageProcessingUnit();
  // With a table of the caller's choice (null: the detected level).
  explicit ImageProcessingUnit(std::unique_ptr<ImageOperations> operations);

  void SetInput(const ImageDescriptor& d) { slots_[input_] = d; }
  void SetOutput(const ImageDescriptor& d) { slots_[input_ ^ 1] = d; }
  const ImageDescriptor& GetInput() const { return slots_[input_]; }
  const ImageDescriptor& GetOutput() const { return slots_[input_ ^ 1]; }

  // Allocate the slot's working buffer for the format and describe it.
  bool AllocateInput(const ImageFormat& format) { return Allocate(input_, format); }
  bool AllocateOutput(const ImageFormat& format) { return Allocate(input_ ^ 1, format); }
  // Replace the slot by a sub-rectangle of itself; true when it is valid.
  bool CropInput(int32_t x, int32_t y, int32_t w, int32_t h) { return Crop(input_, x, y, w, h); }
  bool CropOutput(int32_t x, int32_t y, int32_t w, int32_t h) { return Crop(input_ ^ 1, x, y, w, h); }
  // The output becomes the input; the new output is cleared.
  void Swap();

  // Input to output by the types of the two; unsupported pairs log and
  // return false.
  bool Copy();
  bool CropRotate(int32_t angle);
  bool FlipHorizontally();
  bool Scale5x2();
  bool Scale5x1();
  bool Scale4x1();
  bool Scale2x1();
  bool Scale2x5();
  bool Scale1x5();

 private:
  bool Allocate(uint8_t slot, const ImageFormat& format);
  bool Crop(uint8_t slot, int32_t x, int32_t y, int32_t w, int32_t h);
  using ScaleOp = bool (ImageOperations::*)(const ImageDescriptor&, const ImageDescriptor&);
  // I420 input into outputType through the table's scaling.
  bool Scale(const char* name, int32_t outputType, ScaleOp op);

  ImageBuffer buffers_[2];
  ImageDescriptor slots_[2];
  uint8_t input_ = 1;
  std::unique_ptr<ImageOperations> operations_;
};
