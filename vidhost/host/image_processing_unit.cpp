#include "host/image_processing_unit.h"

#include <android/log.h>

namespace {

constexpr const char* kTag = "ImageProcessingUnit";

unsigned Hex(int32_t type) { return static_cast<unsigned>(type); }

}  // namespace

bool ImageBuffer::Allocate(const ImageFormat& format) {
  const ImageDescriptor described(format, nullptr);
  if (!described.IsValid() || format.size <= 0 || format.size > kMaxBytes ||
      !buffer_.Reserve(static_cast<uint32_t>(format.size))) {
    descriptor_ = ImageDescriptor();
    return false;
  }
  buffer_.SetSize(static_cast<uint32_t>(format.size));
  descriptor_ = ImageDescriptor(format, buffer_.Data());
  return true;
}

ImageProcessingUnit::ImageProcessingUnit() : ImageProcessingUnit(nullptr) {}

ImageProcessingUnit::ImageProcessingUnit(std::unique_ptr<ImageOperations> operations)
    : operations_(operations ? std::move(operations) : GetImageOperations(kImageOperationsDetected)) {}

bool ImageProcessingUnit::Allocate(uint8_t slot, const ImageFormat& format) {
  const bool ok = buffers_[slot].Allocate(format);
  slots_[slot] = buffers_[slot].Descriptor();
  return ok;
}

bool ImageProcessingUnit::Crop(uint8_t slot, int32_t x, int32_t y, int32_t w, int32_t h) {
  slots_[slot] = ImageDescriptor::CropInput(slots_[slot], x, y, w, h);
  return slots_[slot].IsValid();
}

void ImageProcessingUnit::Swap() {
  input_ ^= 1;
  slots_[input_ ^ 1] = ImageDescriptor();
}

bool ImageProcessingUnit::Copy() {
  const ImageFormat& i = GetInput().format;
  const ImageFormat& o = GetOutput().format;
  if (i.width != o.width || i.height != o.height) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "Copy : Input/Output Image should be same size i:%d %d, o:%d %d\n",
                        i.width, i.height, o.width, o.height);
    return false;
  }
  if (i.type == I420ImageType && o.type == RGB565ImageType) return operations_->Copy_I420_RGB565(GetInput(), GetOutput());
  if (i.type == I420ImageType && o.type == I420ImageType) return operations_->Copy_I420_I420(GetInput(), GetOutput());
  if (i.type == NV21ImageType && o.type == I420ImageType) return operations_->Copy_NV21_I420(GetInput(), GetOutput());
  __android_log_print(ANDROID_LOG_ERROR, kTag, "Copy : Unsupported Copy from 0x%x to 0x%x\n", Hex(i.type), Hex(o.type));
  return false;
}

bool ImageProcessingUnit::CropRotate(int32_t angle) {
  const int32_t i = GetInput().format.type, o = GetOutput().format.type;
  if (i == NV21ImageType && o == I420ImageType) return operations_->CropRotate_NV21_I420(GetInput(), GetOutput(), angle);
  if (i == I420ImageType && o == I420ImageType) return operations_->CropRotate_I420_I420(GetInput(), GetOutput(), angle);
  __android_log_print(ANDROID_LOG_ERROR, kTag, "CropRotate : Unsupported CropRotate from 0x%x to 0x%x\n", Hex(i), Hex(o));
  return false;
}

bool ImageProcessingUnit::FlipHorizontally() {
  const int32_t i = GetInput().format.type, o = GetOutput().format.type;
  if (i == NV21ImageType && o == I420ImageType) return operations_->FlipHorizontally_NV21_I420(GetInput(), GetOutput());
  if (i == I420ImageType && o == I420ImageType) return operations_->FlipHorizontally_I420_I420(GetInput(), GetOutput());
  __android_log_print(ANDROID_LOG_ERROR, kTag, "FlipHorizontally : Unsupported FlipHorizontally from 0x%x to 0x%x\n",
                      Hex(i), Hex(o));
  return false;
}

bool ImageProcessingUnit::Scale(const char* name, int32_t outputType, ScaleOp op) {
  const int32_t i = GetInput().format.type, o = GetOutput().format.type;
  if (i == I420ImageType && o == outputType) return (operations_.get()->*op)(GetInput(), GetOutput());
  __android_log_print(ANDROID_LOG_ERROR, kTag, "%s : Unsupported format from 0x%x to 0x%x\n", name, Hex(i), Hex(o));
  return false;
}

bool ImageProcessingUnit::Scale5x2() { return Scale("Scale5x2", I420ImageType, &ImageOperations::Scale5x2_I420_I420); }
bool ImageProcessingUnit::Scale5x1() { return Scale("Scale5x1", I420ImageType, &ImageOperations::Scale5x1_I420_I420); }
bool ImageProcessingUnit::Scale4x1() { return Scale("Scale4x1", I420ImageType, &ImageOperations::Scale4x1_I420_I420); }
bool ImageProcessingUnit::Scale2x1() { return Scale("Scale2x1", I420ImageType, &ImageOperations::Scale2x1_I420_I420); }
bool ImageProcessingUnit::Scale2x5() { return Scale("Scale2x5", RGB565ImageType, &ImageOperations::Scale2x5_I420_RGB565); }
bool ImageProcessingUnit::Scale1x5() { return Scale("Scale1x5", RGB565ImageType, &ImageOperations::Scale1x5_I420_RGB565); }
