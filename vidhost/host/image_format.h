// Picture formats (type, size, strides) and descriptors (a format plus plane
// pointers into memory someone else owns).
#pragma once

#include <stdint.h>

constexpr int32_t I420ImageType = 1;
constexpr int32_t NV21ImageType = 3;
constexpr int32_t RGB565ImageType = 100;
constexpr int32_t NoImageType = -1;

// Seven words: type, width, height, size (bytes of the whole picture) and
// three strides. A stride of 0 in a constructor takes the type's default.
struct ImageFormat {
  int32_t type = NoImageType;
  int32_t width = 0;
  int32_t height = 0;
  int32_t size = 0;
  int32_t stride0 = 0;
  int32_t stride1 = 0;
  int32_t stride2 = 0;

  // The cleared format.
  ImageFormat() = default;
  // Defaults of the type (RGB565 stride 2 x width); an unknown type leaves
  // the cleared format.
  ImageFormat(int32_t type, int32_t width, int32_t height);

  static ImageFormat I420(int32_t w, int32_t h, int32_t strideY = 0, int32_t strideU = 0,
                          int32_t strideV = 0);
  static ImageFormat NV21(int32_t w, int32_t h, int32_t strideY = 0, int32_t strideVU = 0);
  static ImageFormat RGB565(int32_t w, int32_t h, int32_t stride = 0);
};

// A format plus base and three plane pointers (Y, U or VU, V). Borrows the
// bytes; copying a descriptor copies only the pointers.
struct ImageDescriptor {
  ImageFormat format;
  uint8_t* base = nullptr;
  uint8_t* plane0 = nullptr;
  uint8_t* plane1 = nullptr;
  uint8_t* plane2 = nullptr;

  // The cleared descriptor.
  ImageDescriptor() = default;
  // Planes laid out after one another from base unless given: for NV21 the
  // VU plane is u. Any type but I420, NV21 and RGB565 yields the cleared
  // descriptor.
  ImageDescriptor(const ImageFormat& format, uint8_t* base, uint8_t* y = nullptr,
                  uint8_t* u = nullptr, uint8_t* v = nullptr);

  bool IsValid() const { return format.type != NoImageType && format.width != 0 && format.height != 0; }

  // The sub-rectangle (x, y, width, height) sharing the source's bytes, or
  // the cleared descriptor (logged) for an unknown type, a rectangle that
  // does not lie inside the source, or odd x or y of I420 and NV21.
  static ImageDescriptor CropInput(const ImageDescriptor& source, int32_t x, int32_t y,
                                   int32_t width, int32_t height);
};
