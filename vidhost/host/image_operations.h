// The table of picture operations: colour conversion, copying, mirroring,
// rotating and scaling of I420, NV21 and RGB565 pictures. Every operation
// reads its input descriptor, writes its output descriptor and answers
// whether it wrote anything; a picture whose planes do not fit its strides,
// or an output too small for what the operation writes, gives false and
// nothing is written. Tables hold no per-call state; any thread may call them.
#pragma once

#include <stdint.h>

#include <memory>
#include <mutex>

#include "host/image_format.h"
#include "host/media_buffer.h"

// Angle codes of the rotations.
constexpr int32_t kRotateClockwise = 0;
constexpr int32_t kRotateHalfTurn = 1;
constexpr int32_t kRotateCounterClockwise = 2;

class ImageOperations {
 public:
  virtual ~ImageOperations() = default;
  // Same size in and out.
  virtual bool Copy_NV21_I420(const ImageDescriptor& in, const ImageDescriptor& out) = 0;
  virtual bool Copy_I420_I420(const ImageDescriptor& in, const ImageDescriptor& out) = 0;
  virtual bool Copy_I420_RGB565(const ImageDescriptor& in, const ImageDescriptor& out) = 0;
  // Upscaling into RGB565 by 5 and by 2.5; the output's size decides the area.
  virtual bool Scale1x5_I420_RGB565(const ImageDescriptor& in, const ImageDescriptor& out) = 0;
  virtual bool Scale2x5_I420_RGB565(const ImageDescriptor& in, const ImageDescriptor& out) = 0;
  // Downscaling by 2, 4, 5 and 2.5 over the output's size.
  virtual bool Scale2x1_I420_I420(const ImageDescriptor& in, const ImageDescriptor& out) = 0;
  virtual bool Scale4x1_I420_I420(const ImageDescriptor& in, const ImageDescriptor& out) = 0;
  virtual bool Scale5x1_I420_I420(const ImageDescriptor& in, const ImageDescriptor& out) = 0;
  virtual bool Scale5x2_I420_I420(const ImageDescriptor& in, const ImageDescriptor& out) = 0;
  // Left-to-right mirror.
  virtual bool FlipHorizontally_NV21_I420(const ImageDescriptor& in, const ImageDescriptor& out) = 0;
  virtual bool FlipHorizontally_I420_I420(const ImageDescriptor& in, const ImageDescriptor& out) = 0;
  // Rotation by angle code; quarter turns rotate the centred square of side
  // min(width, height) and leave the rest of the output black.
  virtual bool CropRotate_NV21_I420(const ImageDescriptor& in, const ImageDescriptor& out, int32_t angle) = 0;
  virtual bool CropRotate_I420_I420(const ImageDescriptor& in, const ImageDescriptor& out, int32_t angle) = 0;
};

// Plain operations: nearest-sample scaling and a dithered RGB565 conversion.
class ImageOperationsBase : public ImageOperations {
 public:
  bool Copy_NV21_I420(const ImageDescriptor& in, const ImageDescriptor& out) override;
  bool Copy_I420_I420(const ImageDescriptor& in, const ImageDescriptor& out) override;
  bool Copy_I420_RGB565(const ImageDescriptor& in, const ImageDescriptor& out) override;
  bool Scale1x5_I420_RGB565(const ImageDescriptor& in, const ImageDescriptor& out) override;
  bool Scale2x5_I420_RGB565(const ImageDescriptor& in, const ImageDescriptor& out) override;
  bool Scale2x1_I420_I420(const ImageDescriptor& in, const ImageDescriptor& out) override;
  bool Scale4x1_I420_I420(const ImageDescriptor& in, const ImageDescriptor& out) override;
  bool Scale5x1_I420_I420(const ImageDescriptor& in, const ImageDescriptor& out) override;
  bool Scale5x2_I420_I420(const ImageDescriptor& in, const ImageDescriptor& out) override;
  bool FlipHorizontally_NV21_I420(const ImageDescriptor& in, const ImageDescriptor& out) override;
  bool FlipHorizontally_I420_I420(const ImageDescriptor& in, const ImageDescriptor& out) override;
  bool CropRotate_NV21_I420(const ImageDescriptor& in, const ImageDescriptor& out, int32_t angle) override;
  bool CropRotate_I420_I420(const ImageDescriptor& in, const ImageDescriptor& out, int32_t angle) override;
};

// The plain table with a fixed-point, undithered BT.601 conversion to RGB565.
class ARMv7ImageOperations : public ImageOperationsBase {
 public:
  bool Copy_I420_RGB565(const ImageDescriptor& in, const ImageDescriptor& out) override;
};

// The NEON table: every operation through the NEON plane kernels. Copies,
// mirrors and half turns give the basic pixels; quarter turns rotate the
// centred square of side min(width, height); the I420 downscalings average
// their blocks; the RGB565 conversions are undithered and the upscalings
// bilinear. The RGB565 upscalings share scratch planes (serialised inside).
class ImageOperations_ARMv7NEON : public ImageOperationsBase {
 public:
  bool Copy_NV21_I420(const ImageDescriptor& in, const ImageDescriptor& out) override;
  bool Copy_I420_I420(const ImageDescriptor& in, const ImageDescriptor& out) override;
  bool Copy_I420_RGB565(const ImageDescriptor& in, const ImageDescriptor& out) override;
  bool Scale1x5_I420_RGB565(const ImageDescriptor& in, const ImageDescriptor& out) override;
  bool Scale2x5_I420_RGB565(const ImageDescriptor& in, const ImageDescriptor& out) override;
  bool Scale2x1_I420_I420(const ImageDescriptor& in, const ImageDescriptor& out) override;
  bool Scale4x1_I420_I420(const ImageDescriptor& in, const ImageDescriptor& out) override;
  bool Scale5x1_I420_I420(const ImageDescriptor& in, const ImageDescriptor& out) override;
  bool Scale5x2_I420_I420(const ImageDescriptor& in, const ImageDescriptor& out) override;
  bool FlipHorizontally_NV21_I420(const ImageDescriptor& in, const ImageDescriptor& out) override;
  bool FlipHorizontally_I420_I420(const ImageDescriptor& in, const ImageDescriptor& out) override;
  bool CropRotate_NV21_I420(const ImageDescriptor& in, const ImageDescriptor& out, int32_t angle) override;
  bool CropRotate_I420_I420(const ImageDescriptor& in, const ImageDescriptor& out, int32_t angle) override;

 private:
  bool Transform(const ImageDescriptor& in, const ImageDescriptor& out, int32_t mode);
  bool Downscale(const ImageDescriptor& in, const ImageDescriptor& out, int32_t mode);
  bool UpscaleToRgb565(const ImageDescriptor& in, const ImageDescriptor& out, int32_t mode);

  std::mutex scratchLock_;
  OwnedMediaBuffer scratch_[3];  // upscaled Y, U and V planes
};

// Table levels.
constexpr int32_t kImageOperationsDetected = 0;
constexpr int32_t kImageOperationsBasic = 1;
constexpr int32_t kImageOperationsARMv7 = 2;
constexpr int32_t kImageOperationsARMv7Neon = 3;

// A new table of the level (0: the level detected when the library was
// loaded), or null (logged) for an unknown level.
std::unique_ptr<ImageOperations> GetImageOperations(int32_t level);

// The level a cpuinfo file describes: 3 when its first "Features" line lists
// "neon", otherwise (also when it cannot be read) 2. Logs the choice.
int32_t DetectImageOperationsLevel(const char* cpuinfoPath);
// The level detected once, on first use, from the runtime's cpuinfo path.
int32_t DetectedImageOperationsLevel();
