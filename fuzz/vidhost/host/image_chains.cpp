// Fuzz target: picture descriptors (types, sizes, strides, plane offsets and
// crops) read from the input, and chains of processing-unit steps and direct
// table calls over them. Every picture's bytes are a buffer of exactly the
// size its format states, so any read or write past a plane is a finding.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/image_operations.h"
#include "host/image_processing_unit.h"

namespace {

// Running out of input is not an error here: Byte gives 0 from then on, so a builder always
// completes. Loops over it must test More, or they would go on forever on zeros.
class Reader {
 public:
  Reader(const uint8_t* d, size_t n) : d_(d), n_(n) {}
  bool More() const { return pos_ < n_; }
  uint8_t Byte() { return pos_ < n_ ? d_[pos_++] : 0; }
  // The limit is included: Small(8) gives 0 to 8. It takes two input bytes, so limits above 255
  // can be reached.
  int32_t Small(int32_t limit) { return static_cast<int32_t>((Byte() | Byte() << 8) % (limit + 1)); }

 private:
  const uint8_t* d_;
  size_t n_;
  size_t pos_ = 0;
};

// The last two entries have no case of their own in MakePicture and take its default branch.
constexpr int32_t kTypes[] = {I420ImageType, NV21ImageType, RGB565ImageType, NoImageType, 2};

// A picture of its own bytes (exactly its format's size), possibly cropped.
struct Picture {
  std::vector<uint8_t> bytes;
  // Points into bytes. Moving a Picture keeps the vector's storage and so this pointer; a copy's
  // descriptor would still point at the original's bytes.
  ImageDescriptor d;
};

Picture MakePicture(Reader& r) {
  Picture p;
  const int32_t type = kTypes[r.Byte() % 5];
  const int32_t w = r.Small(96), h = r.Small(96);
  // Each pad is -2 to 6, so a stride may be shorter than its row: w = 10 gives a first I420 stride
  // of 8 to 16 and chroma strides of 3 to 11. All three are drawn for every type.
  const int32_t pad0 = r.Small(8) - 2, pad1 = r.Small(8) - 2, pad2 = r.Small(8) - 2;
  ImageFormat f;
  switch (type) {
    case I420ImageType: f = ImageFormat::I420(w, h, w + pad0, w / 2 + pad1, w / 2 + pad2); break;
    case NV21ImageType: f = ImageFormat::NV21(w, h, w + pad0, w + pad1); break;
    case RGB565ImageType: f = ImageFormat::RGB565(w, h, 2 * w + pad0); break;
    default: f = ImageFormat(type, w, h); break;
  }
  // Must come before the cast to size_t, which would turn a negative size into a huge one. The
  // picture returned here has no bytes and a default descriptor, and callers still use it.
  if (f.size < 0 || f.size > (1 << 20)) return p;
  p.bytes.assign(static_cast<size_t>(f.size), r.Byte());
  p.d = ImageDescriptor(f, p.bytes.empty() ? nullptr : p.bytes.data());
  if (r.Byte() & 1) {
    // The crop values are not fitted to the picture, so they can exceed its size.
    p.d = ImageDescriptor::CropInput(p.d, r.Small(96), r.Small(96), r.Small(96), r.Small(96));
  }
  return p;
}

ImageFormat MakeFormat(Reader& r) {
  return ImageFormat(kTypes[r.Byte() % 5], r.Small(512), r.Small(512));
}

void RunTable(ImageOperations& ops, Reader& r) {
  Picture in = MakePicture(r), out = MakePicture(r);
  // Drawn even for operations without an angle, so the selector byte follows at the same place for
  // all of them.
  const int32_t angle = static_cast<int32_t>(r.Byte() % 4);
  switch (r.Byte() % 13) {
    case 0: ops.Copy_NV21_I420(in.d, out.d); break;
    case 1: ops.Copy_I420_I420(in.d, out.d); break;
    case 2: ops.Copy_I420_RGB565(in.d, out.d); break;
    case 3: ops.Scale1x5_I420_RGB565(in.d, out.d); break;
    case 4: ops.Scale2x5_I420_RGB565(in.d, out.d); break;
    case 5: ops.Scale2x1_I420_I420(in.d, out.d); break;
    case 6: ops.Scale4x1_I420_I420(in.d, out.d); break;
    case 7: ops.Scale5x1_I420_I420(in.d, out.d); break;
    case 8: ops.Scale5x2_I420_I420(in.d, out.d); break;
    case 9: ops.FlipHorizontally_NV21_I420(in.d, out.d); break;
    case 10: ops.FlipHorizontally_I420_I420(in.d, out.d); break;
    case 11: ops.CropRotate_NV21_I420(in.d, out.d, angle); break;
    default: ops.CropRotate_I420_I420(in.d, out.d, angle); break;
  }
}

void RunChain(ImageProcessingUnit& unit, Reader& r) {
  // The descriptor given to the unit points into this picture's bytes, so it has to outlive the
  // steps below.
  Picture source = MakePicture(r);
  unit.SetInput(source.d);
  for (int step = 0; step < 12 && r.More(); ++step) {
    switch (r.Byte() % 16) {
      case 0: unit.AllocateOutput(MakeFormat(r)); break;
      case 1: unit.AllocateInput(MakeFormat(r)); break;
      case 2: unit.CropInput(r.Small(64), r.Small(64), r.Small(512), r.Small(512)); break;
      case 3: unit.CropOutput(r.Small(64), r.Small(64), r.Small(512), r.Small(512)); break;
      case 4: unit.Swap(); break;
      case 5: unit.Copy(); break;
      case 6: unit.CropRotate(r.Byte() % 4); break;
      case 7: unit.FlipHorizontally(); break;
      case 8: unit.Scale5x2(); break;
      case 9: unit.Scale5x1(); break;
      case 10: unit.Scale4x1(); break;
      case 11: unit.Scale2x1(); break;
      case 12: unit.Scale2x5(); break;
      case 13: unit.Scale1x5(); break;
      // Selectors 14 and 15 both land here.
      default: {
        // The output picture as the input's same-size twin.
        const ImageFormat& f = unit.GetInput().format;
        unit.AllocateOutput(ImageFormat(r.Byte() & 1 ? RGB565ImageType : I420ImageType, f.width, f.height));
        break;
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = setenv("HN_ANDROID_LOG_FILE", "/dev/null", 1) == 0;
  (void)quiet;
  Reader r(data, size);
  // Bit 0 picks a chain or direct table calls, bit 1 the operation table: 3 runs a chain on the
  // basic one, 0 makes table calls on the ARMv7 one.
  const uint8_t mode = r.Byte();
  if (mode & 1) {
    ImageProcessingUnit unit(GetImageOperations(mode & 2 ? kImageOperationsBasic : kImageOperationsARMv7));
    RunChain(unit, r);
  } else {
    auto ops = GetImageOperations(mode & 2 ? kImageOperationsBasic : kImageOperationsARMv7);
    while (r.More()) RunTable(*ops, r);
  }
  return 0;
}
